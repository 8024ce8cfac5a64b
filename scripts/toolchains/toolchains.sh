# Sourced by scripts/setup and scripts/test (after `root` is set): the Go that builds the test
# database server and the Node that runs the browser and desktop tests. The machine's own are
# used as they are when they are new enough. Where they are older (Debian 12 has Go 1.19 and
# Node 18), setup fetches pinned ones into .cache/toolchains, and only that work uses them.

toolchains="$root/.cache/toolchains"

# version_older A B: whether version A (1.19.8) is older than version B (1.24).
version_older() {
  [[ $1 != "$2" && $(printf '%s\n%s\n' "$1" "$2" | sort -V | head -n 1) == "$1" ]]
}

# --- Go ---------------------------------------------------------------------------------------

# Go's own toolchain module, from the Go module proxy (as GOPROXY says), checked against these
# hashes: the Go checksum database's, for each processor.
go_pinned_version=1.24.13
declare -A go_pinned_sum=(
  [amd64]='h1:5sgfUhn9QCgVl4UYj32GrIYFHI3bi2UX55tNfupXwxc='
  [arm64]='h1:l0oOtQpOBay3IDfyGSF3ZLivy3x5c1byllrr/QfyDeM='
)
go_pinned="$toolchains/go$go_pinned_version/bin/go"

# The Go version that tests/db/go.mod asks for (1.24).
go_wanted() { sed -n 's/^go \([0-9][0-9.]*\)[[:space:]]*$/\1/p' "$root/tests/db/go.mod"; }

# The version of the go on PATH (1.19.8); "devel" builds count as new.
go_own_version() {
  local v
  v=$(go env GOVERSION 2>/dev/null) || return 1
  case $v in
    devel*) echo 9999 ;;
    go*) v=${v#go}; echo "${v%% *}" ;;
    *) return 1 ;;
  esac
}

# Whether the go on PATH can build tests/db.
go_own_will_do() {
  local own
  own=$(go_own_version) || return 1
  ! version_older "$own" "$(go_wanted)"
}

# The go command that builds tests/db: the machine's own, else the pinned one.
testdb_go() {
  if go_own_will_do; then command -v go; else echo "$go_pinned"; fi
}

# Fetches the pinned Go into .cache/toolchains with the go on PATH, unless it is there already.
fetch_pinned_go() {
  [[ -x $go_pinned ]] && "$go_pinned" version >/dev/null 2>&1 && return 0
  local arch sum module work json got dir
  arch=$(go env GOARCH)
  sum=${go_pinned_sum[$arch]:-}
  if [[ -z $sum ]]; then
    echo "setup: Go $(go_own_version) is older than the $(go_wanted) that tests/db needs, and no" \
      "newer Go is pinned for $arch; put a Go $(go_wanted) or newer first on PATH" >&2
    return 1
  fi
  module="golang.org/toolchain@v0.0.1-go$go_pinned_version.linux-$arch"
  echo "setup: Go $(go_own_version) is older than the $(go_wanted) that tests/db needs;" \
    "fetching Go $go_pinned_version into $toolchains"
  mkdir -p "$toolchains"
  work=$(mktemp -d "$toolchains/go-fetch.XXXXXX")
  # A module of its own, so that the download neither reads nor changes tests/db.
  printf 'module fetch\n\ngo 1.17\n' >"$work/go.mod"
  if ! json=$(cd "$work" && GOMODCACHE="$work/mod" GOTOOLCHAIN=local go mod download -json "$module"); then
    chmod -R u+w "$work" && rm -rf "$work"
    echo "setup: could not download $module" >&2
    return 1
  fi
  got=$(sed -n 's/^[[:space:]]*"Sum": "\(.*\)",\{0,1\}$/\1/p' <<<"$json")
  dir=$(sed -n 's/^[[:space:]]*"Dir": "\(.*\)",\{0,1\}$/\1/p' <<<"$json")
  if [[ $got != "$sum" || ! -d $dir ]]; then
    chmod -R u+w "$work" && rm -rf "$work"
    echo "setup: $module has the hash '$got', not the pinned '$sum'" >&2
    return 1
  fi
  # The module cache keeps files read-only and drops their modes: the programs are made
  # executable again, as the go command does for its own toolchains.
  chmod -R u+w "$work"
  chmod +x "$dir"/bin/* "$dir"/pkg/tool/*/*
  rm -rf "$toolchains/go$go_pinned_version"
  mv "$dir" "$toolchains/go$go_pinned_version"
  rm -rf "$work"
  "$go_pinned" version >/dev/null
}

# --- Node -------------------------------------------------------------------------------------

# The Node major version that tests/e2e/package.json asks for (its "engines" entry, ">=20").
node_wanted() {
  sed -n 's/^[[:space:]]*"node":[[:space:]]*">=[[:space:]]*\([0-9][0-9]*\).*$/\1/p' \
    "$root/tests/e2e/package.json"
}

node_major() { "$1" -e 'process.stdout.write(process.versions.node.split(".")[0])' 2>/dev/null; }

# Whether the node on PATH can run tests/e2e.
node_own_will_do() {
  local own major
  own=$(command -v node) || return 1
  major=$(node_major "$own") || return 1
  ((major >= $(node_wanted)))
}

# The pinned Node: a registry package of the official build for this processor, from the lock
# file in scripts/toolchains/node.
node_pinned_dir="$toolchains/node"
node_pinned() {
  local arch
  case $(uname -m) in
    x86_64) arch=x64 ;;
    aarch64 | arm64) arch=arm64 ;;
    *) arch=$(uname -m) ;;
  esac
  echo "$node_pinned_dir/node_modules/node-linux-$arch/bin/node"
}

# The node that runs tests/e2e: the machine's own, else the pinned one.
test_node() {
  if node_own_will_do; then command -v node; else node_pinned; fi
}
