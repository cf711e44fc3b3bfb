// The setup program's logic against an in-memory Windows: every path of the run from the common files folder to
// the last message box, with the exact texts, flags, exit codes and order of operations, and what is left on
// disk afterwards.
#include "FakeSetupOperations.h"
#include "SetupLogic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>

using twsetup::testing::Box;
using twsetup::testing::Bytes;
using twsetup::testing::FakeSetupOperations;

namespace
{
// The three paths below are built from this one while the file's globals are initialised, top to
// bottom, so it has to stay above them. The message texts further down spell the same path out
// again and need the same edit if it changes.
const std::wstring kBundle = L"C:\\Program Files\\Common Files\\VST3\\VARNELO.vst3";
const std::wstring kArchitecture = kBundle + L"\\Contents\\x86_64-win";
const std::wstring kTarget = kArchitecture + L"\\VARNELO.vst3";
const std::wstring kTemporary = kTarget + L".new";

const std::wstring kConfirmFirst = L"This installs the VARNELO quarter-inch tape machine plug-in (VST3, 64-bit) to:\n\n"
                                   L"C:\\Program Files\\Common Files\\VST3\\VARNELO.vst3\n\n"
                                   L"Close your DAW before continuing.\n\nInstall now?";
// Expected when something already exists at the target path; it differs from kConfirmFirst only by
// the paragraph about the earlier VARNELO.
const std::wstring kConfirmAgain = L"This installs the VARNELO quarter-inch tape machine plug-in (VST3, 64-bit) to:\n\n"
                                   L"C:\\Program Files\\Common Files\\VST3\\VARNELO.vst3\n\n"
                                   L"An earlier VARNELO is installed there and will be replaced.\n\n"
                                   L"Close your DAW before continuing.\n\nInstall now?";
const std::wstring kNoCommonFiles = L"Couldn't find the Common Files folder on this PC.";
const std::wstring kPayloadMissing = L"This installer is damaged (the plug-in data is missing). Please download it again.";
const std::wstring kFolderFailed = L"Couldn't create the folder:\n\n"
                                   L"C:\\Program Files\\Common Files\\VST3\\VARNELO.vst3\\Contents\\x86_64-win"
                                   L"\n\nRun the installer as administrator.";
// The same text is expected for a failed create, write or move. It names the final target, not the
// .new file that the bytes go to first.
const std::wstring kCopyFailed =
    L"Couldn't copy the plug-in into place. If a DAW is open, close it and run the installer again.\n\n"
    L"(Destination: C:\\Program Files\\Common Files\\VST3\\VARNELO.vst3\\Contents\\x86_64-win\\VARNELO.vst3)";
const std::wstring kSuccess = L"VARNELO is installed.\n\nOpen your DAW and rescan plug-ins if it doesn't appear: it's listed as "
                              L"Pellam Audio > VARNELO under VST3 effects.\n\nTo uninstall, delete the folder:\n"
                              L"C:\\Program Files\\Common Files\\VST3\\VARNELO.vst3";

// The call log shows these flags as hex text too, so a changed value must also be changed in kAsk,
// kSucceed, kFailCopy and the rows that spell out their message box call.
constexpr unsigned kError = 0x10010, kConfirm = 0x10041, kInformation = 0x10040;
constexpr int kIdCancel = 2;

// Three bytes against the payload's nine, so the target's contents alone tell whether an earlier
// installation was kept or replaced.
const Bytes kOld { 'o', 'l', 'd' };

using Calls = std::vector<std::wstring>;

// Lets a row state its expected log as the stages it gets through, in order; a run that stops
// early simply leaves out the later stages.
Calls join (std::initializer_list<Calls> parts)
{
    Calls all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

// Everything up to the user's answer. The earlier installation is looked for at the target path,
// and nothing on disk has been changed when the box appears.
const Calls kAsk { L"commonFilesFolder", L"fileExists " + kTarget, L"messageBox 0x10041" };
// The payload is fetched before any folder is made, so a missing or empty one ends the run with
// the disk as it was.
const Calls kPrepare { L"payload", L"createFolders " + kArchitecture };
// The bytes go to the .new file beside the target, and the number logged is the length asked for,
// not the length written. The file is closed before the move because Windows normally refuses to
// rename a file that is still held open.
const Calls kWrite { L"createFile " + kTemporary, L"writeFile 9", L"closeFile" };
// The one step that touches the target. Until it succeeds an earlier plug-in stays whole, which is
// why the failing rows can expect kOld afterwards.
const Calls kMove { L"moveReplacing " + kTemporary + L" -> " + kTarget };
const Calls kSucceed { L"messageBox 0x10040" };
// Expected after any failure from createFile onwards, even when createFile itself failed. The
// temporary file is deleted before the box opens, so it isn't left lying there while the box waits
// for the user.
const Calls kFailCopy { L"deleteFile " + kTemporary, L"messageBox 0x10010" };

// Leaves the fake as a finished installation would. Each folder level is entered separately, from
// VST3 (kBundle cut at its last backslash) down to the architecture folder.
void installedBefore (FakeSetupOperations& ops)
{
    ops.folders.insert ({ kBundle.substr (0, kBundle.rfind (L'\\')), kBundle, kBundle + L"\\Contents", kArchitecture });
    ops.files[kTarget] = kOld;
}

// There is no caption here because every box is checked against the same one in the loop below.
struct ExpectedBox
{
    unsigned flags;
    std::wstring text;
};

// Rows fill these fields by position, so their order must match the table.
struct Case
{
    const char* name;
    std::function<void (FakeSetupOperations&)> arrange;
    // Cancelling gives 0 just as success does; 1 is kept for runs that end in an error box.
    int exitCode;
    std::vector<ExpectedBox> boxes;
    Calls calls;
    std::optional<Bytes> target; // contents of the target file afterwards; none: there is no target file
    bool architectureFolder;     // whether the bundle's folders exist afterwards
};
} // namespace

TEST (SetupRun, FollowsEveryPathWithItsMessagesOperationsAndResult)
{
    // Taken from a throwaway fake, so the expected contents follow the fake's default payload. Its
    // length is still fixed at 9 in the expected logs.
    const Bytes payload = *FakeSetupOperations().payloadBytes;

    const Case cases[] = {
        { "first install",
          [] (FakeSetupOperations&) {},
          0,
          { { kConfirm, kConfirmFirst }, { kInformation, kSuccess } },
          join ({ kAsk, kPrepare, kWrite, kMove, kSucceed }),
          payload,
          true },

        { "second install replaces",
          installedBefore,
          0,
          { { kConfirm, kConfirmAgain }, { kInformation, kSuccess } },
          join ({ kAsk, kPrepare, kWrite, kMove, kSucceed }),
          payload,
          true },

        { "stale temporary file is replaced",
          [] (FakeSetupOperations& ops) {
              installedBefore (ops);
              // Longer than the nine-byte payload on purpose: if any of it survived the new write,
              // the target would come out too long and differ from the payload. The log has no
              // deletion beforehand, so createFile has to cope with an existing file.
              ops.files[kTemporary] = Bytes (100, 0xee);
          },
          0,
          { { kConfirm, kConfirmAgain }, { kInformation, kSuccess } },
          join ({ kAsk, kPrepare, kWrite, kMove, kSucceed }),
          payload,
          true },

        { "cancel touches nothing",
          [] (FakeSetupOperations& ops) { ops.answers = { kIdCancel }; },
          0,
          { { kConfirm, kConfirmFirst } },
          kAsk,
          std::nullopt,
          false },

        { "cancel keeps an earlier installation",
          [] (FakeSetupOperations& ops) {
              installedBefore (ops);
              // Exit code 0 and an untouched kOld: declining the replacement is not an error.
              ops.answers = { kIdCancel };
          },
          0,
          { { kConfirm, kConfirmAgain } },
          kAsk,
          kOld,
          true },

        { "box that failed to show counts as cancel",
          [] (FakeSetupOperations& ops) { ops.answers = { 0 }; },
          0,
          { { kConfirm, kConfirmFirst } },
          kAsk,
          std::nullopt,
          false },

        { "no common files folder",
          [] (FakeSetupOperations& ops) { ops.commonFiles.clear(); },
          1,
          { { kError, kNoCommonFiles } },
          { L"commonFilesFolder", L"messageBox 0x10010" },
          std::nullopt,
          false },

        { "payload missing, reported after OK",
          [] (FakeSetupOperations& ops) { ops.payloadBytes.reset(); },
          1,
          { { kConfirm, kConfirmFirst }, { kError, kPayloadMissing } },
          join ({ kAsk, { L"payload", L"messageBox 0x10010" } }),
          std::nullopt,
          false },

        { "payload empty, reported after OK",
          [] (FakeSetupOperations& ops) { ops.payloadBytes = Bytes {}; },
          1,
          { { kConfirm, kConfirmFirst }, { kError, kPayloadMissing } },
          join ({ kAsk, { L"payload", L"messageBox 0x10010" } }),
          std::nullopt,
          false },

        { "folders exist: 183 counts as success",
          [] (FakeSetupOperations& ops) {
              installedBefore (ops);
              // The log must run on through write and move. By contrast, result 5 in a later row
              // ends the run right after createFolders with kFolderFailed.
              ops.folderResult = 183;
          },
          0,
          { { kConfirm, kConfirmAgain }, { kInformation, kSuccess } },
          join ({ kAsk, kPrepare, kWrite, kMove, kSucceed }),
          payload,
          true },

        { "folders exist: 80 counts as success",
          [] (FakeSetupOperations& ops) {
              installedBefore (ops);
              // Checked apart from 183, since accepting only one of the two codes would turn the
              // other into a folder error.
              ops.folderResult = 80;
          },
          0,
          { { kConfirm, kConfirmAgain }, { kInformation, kSuccess } },
          join ({ kAsk, kPrepare, kWrite, kMove, kSucceed }),
          payload,
          true },

        { "folder creation refused",
          [] (FakeSetupOperations& ops) { ops.folderResult = 5; },
          1,
          { { kConfirm, kConfirmFirst }, { kError, kFolderFailed } },
          join ({ kAsk, kPrepare, { L"messageBox 0x10010" } }),
          std::nullopt,
          false },

        { "folder level taken by a file",
          [] (FakeSetupOperations& ops) { ops.files[L"C:\\Program Files\\Common Files\\VST3"] = kOld; },
          1,
          { { kConfirm, kConfirmFirst }, { kError, kFolderFailed } },
          join ({ kAsk, kPrepare, { L"messageBox 0x10010" } }),
          std::nullopt,
          false },

        { "temporary file not creatable",
          [] (FakeSetupOperations& ops) {
              installedBefore (ops);
              // Nothing was opened, so the log has neither writeFile nor closeFile, but the
              // deletion is still attempted.
              ops.failCreateFile = true;
          },
          1,
          { { kConfirm, kConfirmAgain }, { kError, kCopyFailed } },
          join ({ kAsk, kPrepare, { L"createFile " + kTemporary }, kFailCopy }),
          kOld,
          true },

        { "write fails",
          [] (FakeSetupOperations& ops) {
              installedBefore (ops);
              // closeFile still follows the failed write, and comes before the deletion; the move
              // is never tried, so kOld stays.
              ops.failWrite = true;
          },
          1,
          { { kConfirm, kConfirmAgain }, { kError, kCopyFailed } },
          join ({ kAsk, kPrepare, kWrite, kFailCopy }),
          kOld,
          true },

        { "short write",
          [] (FakeSetupOperations& ops) {
              installedBefore (ops);
              // Eight of nine bytes are accepted without the write itself being made to fail, so
              // the run has to compare the count written with the payload's size. The log shows a
              // single writeFile: the missing byte is not retried.
              ops.writeLimit = 8;
          },
          1,
          { { kConfirm, kConfirmAgain }, { kError, kCopyFailed } },
          join ({ kAsk, kPrepare, kWrite, kFailCopy }),
          kOld,
          true },

        { "short write on a first install leaves no target",
          [] (FakeSetupOperations& ops) { ops.writeLimit = 0; },
          1,
          { { kConfirm, kConfirmFirst }, { kError, kCopyFailed } },
          join ({ kAsk, kPrepare, kWrite, kFailCopy }),
          std::nullopt,
          true },

        { "target locked by a running host",
          [] (FakeSetupOperations& ops) {
              installedBefore (ops);
              // The lock only shows at the move: the log runs through the complete write and the
              // attempted move before the clean-up.
              ops.locked.insert (kTarget);
          },
          1,
          { { kConfirm, kConfirmAgain }, { kError, kCopyFailed } },
          join ({ kAsk, kPrepare, kWrite, kMove, kFailCopy }),
          kOld,
          true },

        { "move fails",
          [] (FakeSetupOperations& ops) { ops.failMove = true; },
          1,
          { { kConfirm, kConfirmFirst }, { kError, kCopyFailed } },
          join ({ kAsk, kPrepare, kWrite, kMove, kFailCopy }),
          std::nullopt,
          true },

        { "a folder in the target's place counts as installed, and cannot be replaced",
          [] (FakeSetupOperations& ops) {
              installedBefore (ops);
              // installedBefore enters the target as a file, so that entry must go before the same
              // path is entered as a folder. The existence check still answers yes, hence
              // kConfirmAgain, and the move then fails.
              ops.files.erase (kTarget);
              ops.folders.insert (kTarget);
          },
          1,
          { { kConfirm, kConfirmAgain }, { kError, kCopyFailed } },
          join ({ kAsk, kPrepare, { L"createFile " + kTemporary, L"writeFile 9", L"closeFile" }, kMove, kFailCopy }),
          std::nullopt,
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new fake for each row, so no files, answers or logged calls carry over.
        FakeSetupOperations ops;
        c.arrange (ops);

        EXPECT_EQ (twsetup::runSetup (ops), c.exitCode);

        // The loop indexes both lists, so a different count must stop here. ASSERT leaves the
        // whole test, and the rows after this one are then not run.
        ASSERT_EQ (ops.boxes.size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i)
        {
            EXPECT_EQ (ops.boxes[i].flags, c.boxes[i].flags) << "box " << i;
            EXPECT_EQ (ops.boxes[i].text, c.boxes[i].text) << "box " << i;
            EXPECT_EQ (ops.boxes[i].caption, L"VARNELO Setup") << "box " << i;
        }
        // Compares the complete log, so an extra, missing or swapped operation fails even when the
        // disk ends up right.
        EXPECT_EQ (ops.calls, c.calls);

        if (c.target)
        {
            // Must hold before the next line, because at() throws when the file is absent.
            ASSERT_EQ (ops.files.count (kTarget), 1u);
            EXPECT_EQ (ops.files.at (kTarget), *c.target);
        }
        else
        {
            EXPECT_EQ (ops.files.count (kTarget), 0u);
        }
        EXPECT_EQ (ops.files.count (kTemporary), 0u) << "the temporary file must never remain";
        // Folders made before a failed copy are not removed again: "move fails" expects them to
        // exist with no target inside.
        EXPECT_EQ (ops.folders.count (kArchitecture) != 0, c.architectureFolder);
        // Zero means that every file opened was closed again, on the failing paths as well.
        EXPECT_EQ (ops.openFiles, 0);
    }
}

TEST (SetupRun, WritesThePayloadByteForByteInOneCall)
{
    FakeSetupOperations ops;
    // More than 65535 bytes, so a length cut to 16 bits would show: 70000 would become 4464.
    Bytes payload (70000);
    // Neighbouring bytes differ by 16 or 17 modulo 256 (0, 16, 32, 49, ...), so a lost or shifted
    // byte shows up in the comparison.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<unsigned char> ((i * 131) >> 3);
    ops.payloadBytes = payload;

    ASSERT_EQ (twsetup::runSetup (ops), 0);
    EXPECT_EQ (ops.files.at (kTarget), payload);
    // Writing in smaller pieces would log other lengths and make this count 0.
    EXPECT_EQ (std::count (ops.calls.begin(), ops.calls.end(), L"writeFile 70000"), 1);
}

TEST (SetupPaths, AreBuiltByConcatenationFromTheCommonFilesFolder)
{
    // Hides the Case of the table test above inside this function.
    struct Case
    {
        std::wstring commonFiles, bundle;
    };
    // Besides the usual folder: another drive with a localised name, and a name with a letter
    // outside ASCII that must come through unchanged.
    const Case cases[] = {
        { L"C:\\Program Files\\Common Files", L"C:\\Program Files\\Common Files\\VST3\\VARNELO.vst3" },
        { L"D:\\Programme\\Gemeinsame Dateien", L"D:\\Programme\\Gemeinsame Dateien\\VST3\\VARNELO.vst3" },
        { L"E:\\\u00c5rets filer", L"E:\\\u00c5rets filer\\VST3\\VARNELO.vst3" },
    };
    for (const auto& c : cases)
    {
        const auto paths = twsetup::makePaths (c.commonFiles);
        EXPECT_EQ (paths.bundleFolder, c.bundle);
        EXPECT_EQ (paths.architectureFolder, c.bundle + L"\\Contents\\x86_64-win");
        EXPECT_EQ (paths.targetFile, c.bundle + L"\\Contents\\x86_64-win\\VARNELO.vst3");
        EXPECT_EQ (paths.temporaryFile, c.bundle + L"\\Contents\\x86_64-win\\VARNELO.vst3.new");
    }
}

TEST (SetupPaths, SuccessNamesTheBundleFolderToDeleteNotTheLibrary)
{
    FakeSetupOperations ops;
    // A root other than the default shows that the message is built from the folder found in this
    // run.
    ops.commonFiles = L"D:\\Shared";
    ASSERT_EQ (twsetup::runSetup (ops), 0);
    ASSERT_EQ (ops.boxes.size(), 2u);
    const std::wstring& text = ops.boxes.back().text;
    const std::wstring ending = L"To uninstall, delete the folder:\nD:\\Shared\\VST3\\VARNELO.vst3";
    // Guards the subtraction below, which would wrap around for a shorter text and make substr
    // throw.
    ASSERT_GE (text.size(), ending.size());
    // Bundle folder and library are both called VARNELO.vst3, so the whole path is compared; the
    // library's path would have Contents\\x86_64-win in between.
    EXPECT_EQ (text.substr (text.size() - ending.size()), ending);
    EXPECT_EQ (ops.files.count (L"D:\\Shared\\VST3\\VARNELO.vst3\\Contents\\x86_64-win\\VARNELO.vst3"), 1u);
}
