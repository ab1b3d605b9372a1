#pragma once
// A shared library opened at run time, for the large libraries the program loads
// on first use instead of linking (net/CurlLibrary.h, platform/SmbLibrary.h).
#include <string>

class SharedLibrary {
public:
    // Opens the library called name with every symbol bound now and kept local:
    // its symbols (and those of the libraries it brings along) stay out of the
    // program's own lookups. IsOpen() tells whether that worked.
    explicit SharedLibrary(const std::string& name);
    // A library stays loaded unless Close() is called: its threads and caches may
    // outlive any one use.
    ~SharedLibrary() = default;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool IsOpen() const { return m_handle != nullptr; }

    // Looks symbol up into to; false (and to null) when the library lacks it.
    template <typename Function> bool Resolve(const char* symbol, Function& to) const
    {
        to = reinterpret_cast<Function>(Lookup(symbol));
        return to != nullptr;
    }

    // Lets go of a library that turned out not to be the one asked for; nothing
    // of it has run but its initialisers.
    void Close();

private:
    void* Lookup(const char* symbol) const;

    void* m_handle = nullptr;
};
