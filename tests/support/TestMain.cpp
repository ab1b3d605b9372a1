// Test entry point: a QApplication on the offscreen platform, a private runtime
// directory, then GoogleTest (see testsupport::RunTests).
#include "TestSupport.h"

int main(int argc, char** argv)
{
    return testsupport::RunTests(argc, argv);
}
