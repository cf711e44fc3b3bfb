// The Windows services behind the setup program's logic, called exactly as the logic expects them to behave
// (see SetupLogic.h). Windows only.
#pragma once

#include "SetupLogic.h"

#include <windows.h>

namespace twsetup
{

class Win32Operations
{
public:
    // `payloadModule` is the module whose raw-data resource 101 holds the plug-in library: the running
    // program itself in Varnelo.Setup.exe.
    explicit Win32Operations (HMODULE payloadModule) : module (payloadModule) {}

    std::wstring commonFilesFolder();
    bool fileExists (const std::wstring& path);
    int messageBox (const std::wstring& text, const std::wstring& caption, unsigned flags);
    Payload payload();
    long createFolders (const std::wstring& path);
    void* createFile (const std::wstring& path);
    bool writeFile (void* file, const unsigned char* data, std::size_t size, std::size_t& written);
    void closeFile (void* file);
    bool moveReplacing (const std::wstring& from, const std::wstring& to);
    void deleteFile (const std::wstring& path);

private:
    HMODULE module;
};

} // namespace twsetup
