#pragma once
// The fuzz targets' entry functions, one per parser of outside input, and the
// check they use for what a parser promises. Each entry function takes any bytes
// and returns 0; a broken promise is reported through FUZZ_CHECK. libFuzzer calls
// them through FuzzMain.cpp; the test suite replays the seed corpora and every
// input that once broke a parser through the same functions.
#include <cstddef>
#include <cstdint>
#include <vector>

int FuzzReplyReaders(const uint8_t* data, size_t size);
int FuzzLanguageLibrary(const uint8_t* data, size_t size);
int FuzzTaskList(const uint8_t* data, size_t size);
int FuzzDiscoveryDatagram(const uint8_t* data, size_t size);
int FuzzCommandStream(const uint8_t* data, size_t size);
int FuzzSettingsReply(const uint8_t* data, size_t size);
int FuzzShareList(const uint8_t* data, size_t size);
int FuzzSystemLog(const uint8_t* data, size_t size);
int FuzzProfileText(const uint8_t* data, size_t size);
int FuzzMainIni(const uint8_t* data, size_t size);

namespace tarnfuzz {

// One target: the executable is "fuzz_" + name; its seeds lie in fuzz/<corpus>,
// the inputs that once broke it in fuzz/regressions/<name>.
struct Target {
    const char* name;
    int (*entry)(const uint8_t* data, size_t size);
    const char* corpus;
};
const std::vector<Target>& AllTargets();

// What a failed check does: by default it prints the check and aborts, so that
// libFuzzer keeps the input. The replay test reports it as a test failure instead.
using FailureHandler = void (*)(const char* condition, const char* file, int line);
void SetFailureHandler(FailureHandler handler);
void CheckFailed(const char* condition, const char* file, int line);

} // namespace tarnfuzz

#define FUZZ_CHECK(condition) ((condition) ? void(0) : tarnfuzz::CheckFailed(#condition, __FILE__, __LINE__))
