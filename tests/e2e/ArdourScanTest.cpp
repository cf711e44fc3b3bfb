// A second host, written independently of the framework: Ardour's VST3 scanner loads the built bundle
// in a process of its own and prints what it found as a cache record. It exits 0 even when a bundle
// does not load, so the test reads the record, not the exit code.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace
{
// ardour-vst3-scanner lives in Ardour's private library folder, named with its major version
// (/usr/lib/ardour7, or below the multiarch folder on some systems). The newest one wins.
fs::path findScanner()
{
    fs::path best;
    for (const char* root : { "/usr/lib", "/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu" })
    {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator (root, ec))
        {
            const auto candidate = entry.path() / "ardour-vst3-scanner";
            if (entry.path().filename().string().rfind ("ardour", 0) == 0 && fs::exists (candidate)
                && (best.empty() || candidate.string() > best.string()))
                best = candidate;
        }
    }
    return best;
}

std::string shellQuoted (const std::string& text)
{
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return result + "'";
}

struct Scan
{
    int exitCode = -1;
    std::string output;
};

// Runs the scanner on one bundle with a scratch home, so its cache file lands there.
Scan scan (const fs::path& scanner, const fs::path& bundle, const fs::path& home)
{
    const auto command = "HOME=" + shellQuoted (home.string())
                         + " LD_LIBRARY_PATH=" + shellQuoted (scanner.parent_path().string()) + " timeout 120 "
                         + shellQuoted (scanner.string()) + " --force --verbose " + shellQuoted (bundle.string())
                         + " 2>&1 </dev/null";
    Scan result;
    FILE* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> chunk {};
    while (fgets (chunk.data(), static_cast<int> (chunk.size()), pipe) != nullptr)
        result.output += chunk.data();
    const int status = pclose (pipe);
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return result;
}

// Attributes of every <VST3Info ...> element the scanner printed.
std::vector<std::map<std::string, std::string>> pluginRecords (const std::string& output)
{
    std::vector<std::map<std::string, std::string>> records;
    const std::regex element ("<VST3Info\\s([^>]*)>");
    const std::regex attribute ("([A-Za-z_-]+)=\"([^\"]*)\"");
    for (std::sregex_iterator e (output.begin(), output.end(), element), end; e != end; ++e)
    {
        std::map<std::string, std::string> record;
        const std::string attributes = (*e)[1];
        for (std::sregex_iterator a (attributes.begin(), attributes.end(), attribute); a != end; ++a)
            record[(*a)[1]] = (*a)[2];
        records.push_back (record);
    }
    return records;
}

class ArdourScan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scanner = findScanner();
        ASSERT_FALSE (scanner.empty()) << "ardour-vst3-scanner not found; scripts/setup installs the ardour package";
        home = fs::temp_directory_path() / ("varnelo-ardour-scan-" + std::to_string (getpid()));
        fs::remove_all (home);
        fs::create_directories (home);
    }

    void TearDown() override { fs::remove_all (home); }

    fs::path scanner, home;
};
} // namespace

TEST_F (ArdourScan, FindsOneStereoEffectWithTheProductIdentity)
{
    const auto result = scan (scanner, VARNELO_VST3_BUNDLE, home);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    const auto records = pluginRecords (result.output);
    ASSERT_EQ (records.size(), 1u) << result.output;
    const auto& info = records[0];

    const std::map<std::string, std::string> expected = {
        { "uid", "ABCDEF019182FAEB506C6C6D56726E31" },
        { "name", "VARNELO" },
        { "vendor", "Pellam Audio" },
        { "category", "Fx" },
        { "version", VARNELO_VERSION },
        { "n_inputs", "2" },
        { "n_outputs", "2" },
        { "n_midi_inputs", "0" },
        { "n_midi_outputs", "0" },
    };
    for (const auto& [key, value] : expected)
    {
        ASSERT_EQ (info.count (key), 1u) << key << " missing in:\n" << result.output;
        EXPECT_EQ (info.at (key), value) << key;
    }
}

// Why the record is read: a bundle whose library does not load still ends with exit code 0.
TEST_F (ArdourScan, ABrokenBundleLeavesNoRecord)
{
    const auto bundle = home / "Broken.vst3";
    fs::create_directories (bundle / "Contents" / "x86_64-linux");
    FILE* library = std::fopen ((bundle / "Contents" / "x86_64-linux" / "Broken.so").c_str(), "w");
    ASSERT_NE (library, nullptr);
    std::fputs ("not a library", library);
    std::fclose (library);

    const auto result = scan (scanner, bundle, home);
    EXPECT_TRUE (pluginRecords (result.output).empty()) << result.output;
}
