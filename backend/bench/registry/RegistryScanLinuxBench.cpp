// The registry scan over a generated export of 3,000 Uninstall entries spread over the four views,
// written as regedit writes it (UTF-16LE, CR LF, long hex values wrapped over several lines).
// Goal: loading the file and scanning it together (BM_LoadAndScan) in at most 12 ms, where a scan
// follows another of the same file, and as a first scan of a changed file (BM_LoadChangedAndScan).
// BM_ReadOnly, reading the file's bytes, is the floor of both, taken in the same run.

#include <platform/Files.h>
#include <platform/RegistryFile.h>
#include <sources/RegistryScan.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int ENTRY_COUNT = 3000;

std::string hex_text(std::u16string_view text)
{
    // regedit wraps hex data at about 80 columns with a trailing backslash.
    std::string hex;
    int column = 30;
    auto append = [&](unsigned byte) {
        hex += fmt::format("{:02x},", byte);
        column += 3;
        if (column > 76) {
            hex += "\\\r\n  ";
            column = 2;
        }
    };
    for (auto unit : text) {
        append(unit & 0xFF);
        append(unit >> 8);
    }
    append(0);
    append(0);
    hex.pop_back();
    return hex;
}

std::string generate_export(int first_entry = 0)
{
    constexpr std::string_view views[] = {
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
        "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
        "HKEY_CURRENT_USER\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    };
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (int i = first_entry; i < first_entry + ENTRY_COUNT; ++i) {
        auto const& view = views[i % 4];
        auto subkey = i % 3 == 0 ? fmt::format("{{{:08X}-1234-5678-9ABC-{:012X}}}", i * 7919, i)
                                 : fmt::format("App {}", i);
        text += fmt::format("[{}\\{}]\r\n", view, subkey);
        text += fmt::format("\"DisplayName\"=\"Program {} {}\"\r\n", (i * 2654435761u) % 100000, i);
        text += fmt::format("\"DisplayVersion\"=\"{}.{}.{}\"\r\n", i % 17, i % 101, i);
        text += fmt::format("\"Publisher\"=\"Publisher {}\"\r\n", i % 250);
        text += fmt::format(
            "\"InstallLocation\"=\"C:\\\\Program Files\\\\Vendor {}\\\\App {}\\\\\"\r\n", i % 250, i);
        text += fmt::format("\"UninstallString\"=hex(2):{}\r\n",
            hex_text(u"\"%ProgramFiles%\\Vendor\\App\\uninstall.exe\" /S /LOG=\"%TEMP%\\uninstall.log\""));
        text += "\"InstallDate\"=\"20240115\"\r\n";
        text += fmt::format("\"EstimatedSize\"=dword:{:08x}\r\n", i * 37);
        text += "\"NoModify\"=dword:00000001\r\n\"NoRepair\"=dword:00000001\r\n";
        if (i % 20 == 0)
            text += "\"SystemComponent\"=dword:00000001\r\n";
        if (i % 31 == 0)
            text += "\"ParentKeyName\"=\"OperatingSystem\"\r\n";
        text += "\r\n";
    }

    std::string file = "\xFF\xFE";
    auto units = std::u16string(text.begin(), text.end()); // the generated text is ASCII
    for (auto unit : units) {
        file.push_back(static_cast<char>(unit & 0xFF));
        file.push_back(static_cast<char>(unit >> 8));
    }
    return file;
}

class ExportFile {
public:
    explicit ExportFile(int first_entry = 0)
    {
        std::string pattern
            = (std::filesystem::temp_directory_path() / "marl-registry-bench-XXXXXX").string();
        int fd = mkstemp(pattern.data());
        if (fd >= 0)
            close(fd);
        m_path = pattern;
        m_bytes = generate_export(first_entry);
        std::ofstream(m_path, std::ios::binary) << m_bytes;
    }
    ~ExportFile()
    {
        std::error_code error;
        std::filesystem::remove(m_path, error);
    }
    std::filesystem::path const& path() const { return m_path; }
    std::string const& bytes() const { return m_bytes; }

private:
    std::filesystem::path m_path;
    std::string m_bytes;
};

ExportFile const& export_file()
{
    static ExportFile const file;
    return file;
}

// The same number of entries under other names, so that its bytes differ from export_file's.
ExportFile const& other_export_file()
{
    static ExportFile const file(1);
    return file;
}

void BM_ReadOnly(benchmark::State& state)
{
    for (auto _ : state) {
        auto bytes = marl::platform::read_file(export_file().path(), marl::platform::NO_SIZE_LIMIT);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond);

// What the program does for each call: load the file named by MARL_REGISTRY and scan it.
void BM_LoadAndScan(benchmark::State& state)
{
    setenv("MARL_REGISTRY", export_file().path().c_str(), 1);
    std::size_t count = 0;
    for (auto _ : state) {
        auto packages = marl::sources::scan_uninstall_keys();
        count = packages.size();
        benchmark::DoNotOptimize(packages);
    }
    state.counters["packages"] = static_cast<double>(count);
    state.counters["file_kib"] = static_cast<double>(export_file().bytes().size()) / 1024;
}
BENCHMARK(BM_LoadAndScan)->Unit(benchmark::kMillisecond);

// As a first start or a changed registry: the file differs from the one read before, every time.
void BM_LoadChangedAndScan(benchmark::State& state)
{
    ExportFile const* files[] = { &export_file(), &other_export_file() };
    std::size_t turn = 0;
    for (auto _ : state) {
        setenv("MARL_REGISTRY", files[turn++ % 2]->path().c_str(), 1);
        auto packages = marl::sources::scan_uninstall_keys();
        benchmark::DoNotOptimize(packages);
    }
}
BENCHMARK(BM_LoadChangedAndScan)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state)
{
    for (auto _ : state) {
        auto registry = marl::platform::RegistryFile::parse(export_file().bytes());
        benchmark::DoNotOptimize(registry);
    }
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_ScanLoaded(benchmark::State& state)
{
    auto registry = marl::platform::RegistryFile::parse(export_file().bytes());
    if (registry.is_error()) {
        state.SkipWithError(registry.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        auto packages = marl::sources::scan_uninstall_keys(registry.value());
        benchmark::DoNotOptimize(packages);
    }
}
BENCHMARK(BM_ScanLoaded)->Unit(benchmark::kMillisecond);

void BM_ArpDetailsLoaded(benchmark::State& state)
{
    auto registry = marl::platform::RegistryFile::parse(export_file().bytes());
    if (registry.is_error()) {
        state.SkipWithError(registry.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        auto details = marl::sources::read_arp_details(registry.value());
        benchmark::DoNotOptimize(details);
    }
}
BENCHMARK(BM_ArpDetailsLoaded)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
