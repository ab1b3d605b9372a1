/*
 * Routes each failed FUZZ_CHECK through one replaceable handler, which by default prints the
 * failed condition with its file and line and then aborts; SetFailureHandler swaps the handler,
 * and a null handler puts the default back.
 */
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

namespace tarnfuzz {

namespace {

void AbortOnFailure(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

FailureHandler g_handler = &AbortOnFailure;

} // namespace

void SetFailureHandler(FailureHandler handler)
{
    // The null fallback keeps g_handler callable, so CheckFailed never calls through a null
    // pointer.
    g_handler = handler ? handler : &AbortOnFailure;
}

void CheckFailed(const char* condition, const char* file, int line)
{
    g_handler(condition, file, line);
}

} // namespace tarnfuzz
