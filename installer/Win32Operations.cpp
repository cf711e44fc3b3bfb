#include "Win32Operations.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace twsetup
{

std::wstring Win32Operations::commonFilesFolder()
{
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath (FOLDERID_ProgramFilesCommon, 0, nullptr, &path);
    std::wstring folder;
    if (SUCCEEDED (result) && path != nullptr)
        folder = path;
    // The shell documents that the buffer must be freed even when the call fails.
    CoTaskMemFree (path);
    return folder;
}

bool Win32Operations::fileExists (const std::wstring& path)
{
    return GetFileAttributesW (path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int Win32Operations::messageBox (const std::wstring& text, const std::wstring& caption, unsigned flags)
{
    return MessageBoxW (nullptr, text.c_str(), caption.c_str(), flags);
}

Payload Win32Operations::payload()
{
    const HRSRC resource = FindResourceW (module, MAKEINTRESOURCEW (kPayloadResourceId), RT_RCDATA);
    if (resource == nullptr)
        return {};
    const HGLOBAL loaded = LoadResource (module, resource);
    if (loaded == nullptr)
        return {};
    const void* data = LockResource (loaded);
    const DWORD size = SizeofResource (module, resource);
    if (data == nullptr || size == 0)
        return {};
    // Resources stay mapped until the module is unloaded, which for the running program is at exit.
    return { static_cast<const unsigned char*> (data), size };
}

long Win32Operations::createFolders (const std::wstring& path)
{
    return SHCreateDirectoryExW (nullptr, path.c_str(), nullptr);
}

void* Win32Operations::createFile (const std::wstring& path)
{
    const HANDLE file = CreateFileW (path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                     nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool Win32Operations::writeFile (void* file, const unsigned char* data, std::size_t size, std::size_t& written)
{
    written = 0;
    // One call writes at most 4 GiB - 1 bytes; a resource can never be larger, but the count must not wrap.
    if (size > MAXDWORD)
        return false;
    DWORD count = 0;
    const BOOL ok = WriteFile (static_cast<HANDLE> (file), data, static_cast<DWORD> (size), &count, nullptr);
    written = count;
    return ok != FALSE;
}

void Win32Operations::closeFile (void* file)
{
    CloseHandle (static_cast<HANDLE> (file));
}

bool Win32Operations::moveReplacing (const std::wstring& from, const std::wstring& to)
{
    return MoveFileExW (from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

void Win32Operations::deleteFile (const std::wstring& path)
{
    DeleteFileW (path.c_str());
}

} // namespace twsetup
