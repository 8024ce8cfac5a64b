#include "backend/lib/run.hpp"

int main() { lib::run(); }
