// The setup program's whole behaviour: its paths, texts, decisions and exit codes. Every Windows service is
// reached through an operations object passed in, so the same code runs inside Varnelo.Setup.exe (with
// Win32Operations) and in the tests on any system (with a substitute). No Windows header may be included here.
//
// An operations type provides, with the meaning the logic relies on:
//   std::wstring commonFilesFolder()              the common files folder, no trailing separator; empty on failure
//   bool fileExists (const std::wstring& path)    true for any existing file or folder of that name
//   int messageBox (const std::wstring& text, const std::wstring& caption, unsigned flags)
//                                                 the answer; kAnswerOk only when the user chose OK
//   twsetup::Payload payload()                    the embedded library; null or empty when missing
//   long createFolders (const std::wstring& path) creates every missing level; a Windows error code
//   void* createFile (const std::wstring& path)   exclusive write, replacing an existing file; nullptr on failure
//   bool writeFile (void* file, const unsigned char* data, std::size_t size, std::size_t& written)
//   void closeFile (void* file)
//   bool moveReplacing (const std::wstring& from, const std::wstring& to)
//                                                 replaces `to`; on failure `to` is untouched
//   void deleteFile (const std::wstring& path)    result ignored
#pragma once

#include <cstddef>
#include <string>

namespace twsetup
{

// MessageBoxW flags and answers, as Windows defines them.
constexpr unsigned kButtonsOk = 0x0;
constexpr unsigned kButtonsOkCancel = 0x1;
constexpr unsigned kIconError = 0x10;
constexpr unsigned kIconInformation = 0x40;
constexpr unsigned kSetForeground = 0x10000;

constexpr unsigned kErrorBox = kButtonsOk | kIconError | kSetForeground;
constexpr unsigned kConfirmBox = kButtonsOkCancel | kIconInformation | kSetForeground;
constexpr unsigned kSuccessBox = kButtonsOk | kIconInformation | kSetForeground;
static_assert (kErrorBox == 0x10010 && kConfirmBox == 0x10041 && kSuccessBox == 0x10040);

constexpr int kAnswerOk = 1; // IDOK

// SHCreateDirectoryExW results that leave the folder in place: created now, or there already.
constexpr long kFolderCreated = 0;         // ERROR_SUCCESS
constexpr long kFolderFileExists = 80;     // ERROR_FILE_EXISTS
constexpr long kFolderAlreadyExists = 183; // ERROR_ALREADY_EXISTS

constexpr int kPayloadResourceId = 101;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;

inline const std::wstring kCaption = L"VARNELO Setup";

inline const std::wstring kNoCommonFilesText = L"Couldn't find the Common Files folder on this PC.";
inline const std::wstring kPayloadMissingText =
    L"This installer is damaged (the plug-in data is missing). Please download it again.";

struct Payload
{
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

struct Paths
{
    std::wstring bundleFolder;
    std::wstring architectureFolder;
    std::wstring targetFile;
    std::wstring temporaryFile;
};

// Plain concatenation: the folder comes from the shell without a trailing separator.
inline Paths makePaths (const std::wstring& commonFilesFolder)
{
    Paths p;
    p.bundleFolder = commonFilesFolder + L"\\VST3\\VARNELO.vst3";
    p.architectureFolder = p.bundleFolder + L"\\Contents\\x86_64-win";
    p.targetFile = p.architectureFolder + L"\\VARNELO.vst3";
    p.temporaryFile = p.targetFile + L".new";
    return p;
}

inline std::wstring confirmationText (const Paths& paths, bool earlierInstalled)
{
    std::wstring text = L"This installs the VARNELO quarter-inch tape machine plug-in (VST3, 64-bit) to:\n\n";
    text += paths.bundleFolder;
    text += L"\n\n";
    if (earlierInstalled)
        text += L"An earlier VARNELO is installed there and will be replaced.\n\n";
    text += L"Close your DAW before continuing.\n\nInstall now?";
    return text;
}

inline std::wstring folderFailedText (const Paths& paths)
{
    return L"Couldn't create the folder:\n\n" + paths.architectureFolder + L"\n\nRun the installer as administrator.";
}

inline std::wstring copyFailedText (const Paths& paths)
{
    return L"Couldn't copy the plug-in into place. If a DAW is open, close it and run the installer again.\n\n"
           L"(Destination: "
           + paths.targetFile + L")";
}

inline std::wstring successText (const Paths& paths)
{
    return L"VARNELO is installed.\n\nOpen your DAW and rescan plug-ins if it doesn't appear: it's listed as "
           L"Pellam Audio > VARNELO under VST3 effects.\n\nTo uninstall, delete the folder:\n"
           + paths.bundleFolder;
}

inline bool folderIsInPlace (long result)
{
    return result == kFolderCreated || result == kFolderFileExists || result == kFolderAlreadyExists;
}

// One straight pass. The library is written to a temporary file and moved onto the target in one step, so a
// failure at any point leaves an earlier installation exactly as it was: a host holding the old file open
// makes the move fail rather than leaving half a library behind.
template <typename Operations> int runSetup (Operations& ops)
{
    const std::wstring commonFiles = ops.commonFilesFolder();
    if (commonFiles.empty())
    {
        ops.messageBox (kNoCommonFilesText, kCaption, kErrorBox);
        return kExitFailed;
    }

    const Paths paths = makePaths (commonFiles);

    // Asked before anything is touched, so that the sentence describes what the user really has.
    const bool earlierInstalled = ops.fileExists (paths.targetFile);

    if (ops.messageBox (confirmationText (paths, earlierInstalled), kCaption, kConfirmBox) != kAnswerOk)
        return kExitDone;

    const Payload payload = ops.payload();
    if (payload.data == nullptr || payload.size == 0)
    {
        ops.messageBox (kPayloadMissingText, kCaption, kErrorBox);
        return kExitFailed;
    }

    if (! folderIsInPlace (ops.createFolders (paths.architectureFolder)))
    {
        ops.messageBox (folderFailedText (paths), kCaption, kErrorBox);
        return kExitFailed;
    }

    bool copied = false;
    if (void* file = ops.createFile (paths.temporaryFile))
    {
        std::size_t written = 0;
        const bool wrote = ops.writeFile (file, payload.data, payload.size, written) && written == payload.size;
        ops.closeFile (file);
        copied = wrote && ops.moveReplacing (paths.temporaryFile, paths.targetFile);
    }

    if (! copied)
    {
        ops.deleteFile (paths.temporaryFile);
        ops.messageBox (copyFailedText (paths), kCaption, kErrorBox);
        return kExitFailed;
    }

    ops.messageBox (successText (paths), kCaption, kSuccessBox);
    return kExitDone;
}

} // namespace twsetup
