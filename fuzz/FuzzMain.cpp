// libFuzzer's entry point; TARN_FUZZ_ENTRY names the target's entry function.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return TARN_FUZZ_ENTRY(data, size);
}
