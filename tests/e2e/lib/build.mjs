// What the tests know of the build they run against. CTest hands it over in their environment
// (tests/CMakeLists.txt); a file run by hand gets the same by setting the same variables.

// Why a test that needs the test hooks is skipped, or false. MIREVEL_TEST_HOOKS is ON or OFF as
// the build was configured; a run that does not say is not skipped, so that the start-up says
// what is wrong.
export function withoutTestHooks() {
  return process.env.MIREVEL_TEST_HOOKS === "OFF" && "needs a build with MIREVEL_TEST_HOOKS=ON";
}
