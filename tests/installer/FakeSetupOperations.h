// A stand-in for the Windows services behind the setup program's logic: an in-memory file system with
// Windows-style paths, scripted message-box answers, and a switch to make each operation fail. It records every
// call with its argument, so tests can check the order of operations as well as their effect.
#pragma once

#include "SetupLogic.h"

#include <algorithm>
#include <cwchar>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace twsetup::testing
{

using Bytes = std::vector<unsigned char>;

struct Box
{
    std::wstring text, caption;
    unsigned flags = 0;
};

class FakeSetupOperations
{
public:
    // The world before the run.
    std::wstring commonFiles = L"C:\\Program Files\\Common Files";
    std::set<std::wstring> folders { L"C:", L"C:\\Program Files", L"C:\\Program Files\\Common Files" };
    std::map<std::wstring, Bytes> files;
    std::set<std::wstring> locked; // held open by another process without sharing: neither replaced nor deleted
    std::optional<Bytes> payloadBytes = Bytes { 'M', 'Z', 0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0xff };
    std::deque<int> answers; // message-box answers in order; OK once they run out

    // Failures on demand.
    std::optional<long> folderResult; // replaces the result of folder creation, which then creates nothing
    bool failCreateFile = false;
    bool failWrite = false;
    std::optional<std::size_t> writeLimit; // a write that reports success but stores at most this many bytes
    bool failMove = false;

    // What the run did.
    std::vector<std::wstring> calls;
    std::vector<Box> boxes;
    int openFiles = 0;

    std::wstring commonFilesFolder()
    {
        calls.push_back (L"commonFilesFolder");
        return commonFiles;
    }

    bool fileExists (const std::wstring& path)
    {
        calls.push_back (L"fileExists " + path);
        return files.count (path) != 0 || folders.count (path) != 0;
    }

    int messageBox (const std::wstring& text, const std::wstring& caption, unsigned flags)
    {
        wchar_t hex[16];
        std::swprintf (hex, 16, L"0x%X", flags);
        calls.push_back (std::wstring (L"messageBox ") + hex);
        boxes.push_back ({ text, caption, flags });
        if (answers.empty())
            return kAnswerOk;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    Payload payload()
    {
        calls.push_back (L"payload");
        if (! payloadBytes)
            return {};
        // An empty resource still locks to a valid address: only its size tells that nothing is there.
        static const unsigned char emptyResource = 0;
        return { payloadBytes->empty() ? &emptyResource : payloadBytes->data(), payloadBytes->size() };
    }

    // Creates every missing level like the shell does: 183 when the folder is there already, 3 (path not found)
    // when a level is taken by a file.
    long createFolders (const std::wstring& path)
    {
        calls.push_back (L"createFolders " + path);
        if (folderResult)
            return *folderResult;
        if (folders.count (path) != 0)
            return kFolderAlreadyExists;
        for (std::size_t end = path.find (L'\\');; end = path.find (L'\\', end + 1))
        {
            const std::wstring level = path.substr (0, end);
            if (files.count (level) != 0)
                return 3;
            folders.insert (level);
            if (end == std::wstring::npos)
                break;
        }
        return kFolderCreated;
    }

    void* createFile (const std::wstring& path)
    {
        calls.push_back (L"createFile " + path);
        if (failCreateFile || folders.count (parentOf (path)) == 0 || folders.count (path) != 0
            || locked.count (path) != 0)
            return nullptr;
        files[path].clear();
        handles.push_back ({ path, true });
        ++openFiles;
        return &handles.back();
    }

    bool writeFile (void* file, const unsigned char* data, std::size_t size, std::size_t& written)
    {
        calls.push_back (L"writeFile " + std::to_wstring (size));
        auto& handle = *static_cast<Handle*> (file);
        written = 0;
        if (failWrite || ! handle.open)
            return false;
        written = writeLimit ? std::min (size, *writeLimit) : size;
        auto& contents = files[handle.path];
        contents.insert (contents.end(), data, data + written);
        return true;
    }

    void closeFile (void* file)
    {
        calls.push_back (L"closeFile");
        auto& handle = *static_cast<Handle*> (file);
        if (handle.open)
            --openFiles;
        handle.open = false;
    }

    // Fails like MoveFileEx when either file is held open or the target is a folder, leaving both as they were.
    bool moveReplacing (const std::wstring& from, const std::wstring& to)
    {
        calls.push_back (L"moveReplacing " + from + L" -> " + to);
        if (failMove || files.count (from) == 0 || locked.count (from) != 0 || locked.count (to) != 0
            || folders.count (to) != 0 || isOpen (from))
            return false;
        files[to] = files[from];
        files.erase (from);
        return true;
    }

    void deleteFile (const std::wstring& path)
    {
        calls.push_back (L"deleteFile " + path);
        if (locked.count (path) == 0 && ! isOpen (path))
            files.erase (path);
    }

private:
    struct Handle
    {
        std::wstring path;
        bool open;
    };
    std::list<Handle> handles; // stable addresses: the logic holds them as opaque pointers

    static std::wstring parentOf (const std::wstring& path)
    {
        const auto slash = path.rfind (L'\\');
        return slash == std::wstring::npos ? std::wstring() : path.substr (0, slash);
    }

    bool isOpen (const std::wstring& path) const
    {
        for (const auto& h : handles)
            if (h.open && h.path == path)
                return true;
        return false;
    }
};

} // namespace twsetup::testing
