// The fault matrix runs inside namespaces of its own (PrivateNetwork.h); this
// starts it there before anything else of the process exists, then runs the tests
// as every test executable does.
#include "PrivateNetwork.h"
#include "TestSupport.h"

int main(int argc, char** argv)
{
    const int status = faultmatrix::RunInPrivateNetwork(argc, argv);
    if (status >= 0)
        return status;
    return testsupport::RunTests(argc, argv);
}
