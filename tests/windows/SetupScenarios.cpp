// The setup program's logic with the real Win32 operations, run under Wine: real folders, files, sharing locks
// and resources, with only the message boxes scripted (a test cannot click). Complements the runs of the real
// Varnelo.Setup.exe, which answer its real boxes but cannot hold a file open or swap the payload.
//
// Usage: SetupScenarios.exe SETUP_EXE PAYLOAD EMPTY_PAYLOAD_DLL
//   SETUP_EXE          Varnelo.Setup.exe, loaded as data: its resource 101 is the payload
//   PAYLOAD            the file that the installer was built to carry
//   EMPTY_PAYLOAD_DLL  a resource-only library whose resource 101 is empty
// Writes into the prefix's common files folder. Prints one line per check and "N passed, N failed".

#include "Win32Operations.h"

#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

using twsetup::Win32Operations;

namespace
{
// Both counters feed the summary line and the exit code, so a result that does not go through
// check() cannot make the run fail.
int passed = 0, failed = 0;

// Records a result without stopping, so one failed check still lets the later scenarios run and
// report.
void check (bool ok, const std::string& what)
{
    std::printf ("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    // Flushed after each line so that the results printed so far survive if a later scenario
    // crashes or hangs.
    std::fflush (stdout);
    // The conditional yields the chosen variable itself, not a copy, so the increment lands in
    // that counter.
    ++(ok ? passed : failed);
}

// One recorded message box call; the order of the records is the order in which setup showed them.
struct Box
{
    std::wstring text, caption;
    unsigned flags;
};

// Real operations, scripted answers. runSetup is a template, so it calls this messageBox.
struct ScriptedOperations : Win32Operations
{
    // Answers are matched to boxes by position, the first answer going to the first box.
    ScriptedOperations (HMODULE module, std::vector<int> answersToGive)
        : Win32Operations (module), answers (std::move (answersToGive))
    {}

    // Stores the box before looking up its answer, so boxes.size() is this box's number counted
    // from 1. With answers { IDCANCEL }, box 1 gets answers[0]; a second box finds 2 > 1 and gets
    // IDOK. Scenarios therefore list only the answers that matter.
    int messageBox (const std::wstring& text, const std::wstring& caption, unsigned flags)
    {
        boxes.push_back ({ text, caption, flags });
        return boxes.size() <= answers.size() ? answers[boxes.size() - 1] : IDOK;
    }

    std::vector<int> answers;
    std::vector<Box> boxes;
};

// Fixed here rather than asked from Windows, so that wmain can check commonFilesFolder() against
// it. The scenarios prepare, inspect and delete files under these paths, including a bundle that
// was there before the run.
const std::wstring kCommonFiles = L"C:\\Program Files\\Common Files";
const twsetup::Paths kPaths = twsetup::makePaths (kCommonFiles);

// Returns an empty string both for a file that cannot be opened and for an empty one, so a caller
// that must tell them apart needs a check of its own.
std::string bytesOf (const std::wstring& path)
{
    const HANDLE file = CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string data;
    char buffer[65536];
    DWORD count = 0;
    // At the end of the file ReadFile succeeds with a count of 0, hence the second condition.
    while (ReadFile (file, buffer, sizeof (buffer), &count, nullptr) && count > 0)
        data.append (buffer, count);
    CloseHandle (file);
    return data;
}

// Replaces any existing content. The folder must already exist, since CreateFileW creates only the
// file.
bool writeBytes (const std::wstring& path, const std::string& data)
{
    const HANDLE file = CreateFileW (path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                     nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile (file, data.data(), static_cast<DWORD> (data.size()), &written, nullptr);
    CloseHandle (file);
    // A short write counts as a failure too.
    return ok && written == data.size();
}

// True for files and folders alike; the scenarios ask about both.
bool exists (const std::wstring& path)
{
    return GetFileAttributesW (path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Deletes depth first, because RemoveDirectoryW takes only empty folders. A missing path is no
// error, and a plain file is deleted directly, which the scenario with a file in the bundle
// folder's place relies on. Failures are not reported.
void removeTree (const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW (path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    {
        DeleteFileW (path.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW ((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            const std::wstring name = found.cFileName;
            // Without this test the recursion would re-enter the same folder through "." and climb
            // out of the tree through "..".
            if (name != L"." && name != L"..")
                removeTree (path + L"\\" + name);
        } while (FindNextFileW (search, &found));
        // Closed before the folder is removed, because an open search handle keeps the folder in
        // use.
        FindClose (search);
    }
    RemoveDirectoryW (path.c_str());
}

// Creates the missing parent folders as well, so it works straight after removeTree has taken the
// whole bundle away.
void installEarlier (const std::string& bytes)
{
    SHCreateDirectoryExW (nullptr, kPaths.architectureFolder.c_str(), nullptr);
    writeBytes (kPaths.targetFile, bytes);
}

// Reads through the same payload() that setup uses, so the comparison with the file also tests
// that lookup. No data gives an empty string.
std::string resourceOf (HMODULE module)
{
    const auto payload = Win32Operations (module).payload();
    return payload.data == nullptr ? std::string()
                                   : std::string (reinterpret_cast<const char*> (payload.data), payload.size);
}

// Expects exactly these boxes in this order, each given as flags and then text. An extra or
// missing box fails at the size test, which also keeps the indexing below in range.
bool boxesAre (const ScriptedOperations& ops, const std::vector<std::pair<unsigned, std::wstring>>& expected)
{
    if (ops.boxes.size() != expected.size())
        return false;
    for (size_t i = 0; i < expected.size(); ++i)
        if (ops.boxes[i].flags != expected[i].first || ops.boxes[i].text != expected[i].second
            || ops.boxes[i].caption != L"VARNELO Setup")
            return false;
    return true;
}
} // namespace

// Exit code 2 means the run could not start, 1 that a check failed. Each scenario begins by
// removing the bundle folder, so none depends on what an earlier one left.
int wmain (int argc, wchar_t** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "SetupScenarios: usage: SetupScenarios.exe SETUP_EXE PAYLOAD EMPTY_PAYLOAD_DLL\n");
        return 2;
    }
    // Loaded as data, neither file runs any code, yet its resources can be found. Both modules
    // stay loaded to the end because the scenarios read from them.
    const DWORD asData = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
    const HMODULE setup = LoadLibraryExW (argv[1], nullptr, asData);
    const HMODULE emptyPayload = LoadLibraryExW (argv[3], nullptr, asData);
    if (setup == nullptr || emptyPayload == nullptr)
    {
        std::fprintf (stderr, "SetupScenarios: cannot load the installer or the empty-payload library\n");
        return 2;
    }
    const HMODULE noPayload = GetModuleHandleW (nullptr); // this program has no resources at all

    const std::string payload = resourceOf (setup);
    // The emptiness test comes first because a missing resource and an unreadable file both give
    // empty strings, which would compare equal.
    check (! payload.empty() && payload == bytesOf (argv[2]),
           "resource 101 of Varnelo.Setup.exe is the payload file byte for byte (" + std::to_string (payload.size())
               + " bytes)");
    check (Win32Operations (setup).commonFilesFolder() == kCommonFiles,
           "common files folder is C:\\Program Files\\Common Files");

    // These texts come from setup's own functions, so the checks prove which message appears and
    // with which paths, not its wording.
    const std::wstring confirmFirst = twsetup::confirmationText (kPaths, false);
    const std::wstring confirmAgain = twsetup::confirmationText (kPaths, true);
    const std::wstring success = twsetup::successText (kPaths);
    const std::wstring copyFailed = twsetup::copyFailedText (kPaths);
    // Differs from the payload, so a comparison shows whether the target was replaced or left
    // alone.
    const std::string old = "an earlier library";

    {
        removeTree (kPaths.bundleFolder);
        ScriptedOperations ops (setup, { IDOK });
        const int code = twsetup::runSetup (ops);
        check (code == 0 && boxesAre (ops, { { 0x10041, confirmFirst }, { 0x10040, success } }),
               "first install: confirmation without the earlier-installation sentence, success, exit 0");
        check (bytesOf (kPaths.targetFile) == payload, "first install: target is the payload byte for byte");
        check (! exists (kPaths.temporaryFile), "first install: no .new file remains");
    }
    {
        removeTree (kPaths.bundleFolder);
        installEarlier (old);
        // Stands for the remains of an interrupted install; any of these bytes reaching the target
        // would break the comparison with the payload.
        writeBytes (kPaths.temporaryFile, std::string (100000, 'x'));
        ScriptedOperations ops (setup, { IDOK });
        const int code = twsetup::runSetup (ops);
        check (code == 0 && boxesAre (ops, { { 0x10041, confirmAgain }, { 0x10040, success } }),
               "second install: confirmation with the earlier-installation sentence, success, exit 0");
        check (bytesOf (kPaths.targetFile) == payload && ! exists (kPaths.temporaryFile),
               "second install: earlier library and stale .new replaced by the payload");
    }
    {
        removeTree (kPaths.bundleFolder);
        // The folder was removed just above, so finding none afterwards proves that setup creates
        // nothing before the user agrees.
        ScriptedOperations ops (setup, { IDCANCEL });
        const int code = twsetup::runSetup (ops);
        check (code == 0 && boxesAre (ops, { { 0x10041, confirmFirst } }) && ! exists (kPaths.bundleFolder),
               "cancel: exit 0, no folder created");
    }
    {
        removeTree (kPaths.bundleFolder);
        installEarlier (old);
        // A running host holds the library open without sharing: the move must fail and leave it alone.
        const HANDLE lock = CreateFileW (kPaths.targetFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        // Checks the premise: without the lock the move could succeed, and the failures below
        // would mislead.
        check (lock != INVALID_HANDLE_VALUE, "locked target: held open without sharing");
        ScriptedOperations ops (setup, { IDOK });
        const int code = twsetup::runSetup (ops);
        // Released before the checks, because bytesOf cannot open the target while a handle
        // without sharing is open.
        CloseHandle (lock);
        check (code == 1 && boxesAre (ops, { { 0x10041, confirmAgain }, { 0x10010, copyFailed } }),
               "locked target: copy-failed message with the target path, exit 1");
        check (bytesOf (kPaths.targetFile) == old, "locked target: earlier library unchanged");
        check (! exists (kPaths.temporaryFile), "locked target: .new file deleted");
    }
    // One module has no payload resource and the other an empty one; setup must treat both alike.
    struct NoPayloadCase
    {
        const char* name;
        HMODULE module;
    };
    for (const auto& c :
         { NoPayloadCase { "missing payload", noPayload }, NoPayloadCase { "empty payload", emptyPayload } })
    {
        removeTree (kPaths.bundleFolder);
        ScriptedOperations ops (c.module, { IDOK });
        const int code = twsetup::runSetup (ops);
        check (code == 1 && boxesAre (ops, { { 0x10041, confirmFirst }, { 0x10010, twsetup::kPayloadMissingText } })
                   && ! exists (kPaths.bundleFolder),
               std::string (c.name) + ": damaged-installer message after OK, exit 1, no folder created");
    }
    {
        removeTree (kPaths.bundleFolder);
        // Only the parent is created, so that the next line can put a file at the bundle folder's
        // own path.
        SHCreateDirectoryExW (nullptr, (kCommonFiles + L"\\VST3").c_str(), nullptr);
        writeBytes (kPaths.bundleFolder, "a file where the bundle folder belongs");
        ScriptedOperations ops (setup, { IDOK });
        const int code = twsetup::runSetup (ops);
        check (code == 1 && boxesAre (ops, { { 0x10041, confirmFirst }, { 0x10010, twsetup::folderFailedText (kPaths) } }),
               "bundle folder taken by a file: folder message with the architecture folder, exit 1");
        removeTree (kPaths.bundleFolder);
    }
    {
        removeTree (kPaths.bundleFolder);
        // The folders exist but the library does not. Windows reports creating an existing folder
        // as an error, and setup must still go on to install.
        SHCreateDirectoryExW (nullptr, kPaths.architectureFolder.c_str(), nullptr);
        ScriptedOperations ops (setup, { IDOK });
        const int code = twsetup::runSetup (ops);
        check (code == 0 && bytesOf (kPaths.targetFile) == payload, "folders already there: installed, exit 0");
    }
    // Leaves no installed bundle behind, though the VST3 folder above it stays.
    removeTree (kPaths.bundleFolder);

    std::printf ("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
