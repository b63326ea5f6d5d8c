#include "cpu/ProcessCpu.h"
#include "cpu/ProgramRun.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The program's CPU, as a user's system monitor shows it: the real program under the current X
// display, idle with an empty project and playing each demo, beside a plain framework window of
// the same size, each read from /proc over the same stretch of time.
//
//   zarpo_cpu_ui_bench [--seconds=30] [--settle=5] [--demo=<part of a name>] [--program=<another build of Zarpo>]
//
// The smoke run of every benchmark (--benchmark_min_time below one second) measures one second
// of each after one second of settling.
namespace fs = std::filesystem;
using namespace zarpo::bench;

namespace
{
constexpr double idleTargetRatio = 2.0;
constexpr double playingTargetPercent = 10.0;

struct Options
{
    double measureSeconds = 30.0;
    double settleSeconds = 5.0;
    std::string demoFilter;
    std::string program = ZARPO_PROGRAM;
};

std::optional<std::string> valueOf (const std::string& argument, const std::string& name)
{
    const auto prefix = "--" + name + "=";
    if (argument.rfind (prefix, 0) != 0)
        return std::nullopt;
    return argument.substr (prefix.size());
}

Options readOptions (int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);
        if (const auto v = valueOf (argument, "benchmark_min_time"); v && std::atof (v->c_str()) < 1.0)
        {
            options.measureSeconds = 1.0;
            options.settleSeconds = 1.0;
        }
        if (const auto v = valueOf (argument, "seconds"))
            options.measureSeconds = std::max (0.5, std::atof (v->c_str()));
        if (const auto v = valueOf (argument, "settle"))
            options.settleSeconds = std::max (0.0, std::atof (v->c_str()));
        if (const auto v = valueOf (argument, "demo"))
            options.demoFilter = *v;
        if (const auto v = valueOf (argument, "program"))
            options.program = *v;
    }
    return options;
}

void sleepSeconds (double seconds)
{
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
}

std::string readText (const fs::path& file)
{
    std::ifstream in (file);
    return std::string (std::istreambuf_iterator<char> (in), {});
}

/** The newest log the program wrote under this home, or empty. */
std::string logOf (const fs::path& home)
{
    std::error_code error;
    const auto folder = home / ".config" / "Zarpo" / "Logs";
    std::string newest;
    for (const auto& entry : fs::directory_iterator (folder, error))
        if (entry.path().filename().string().rfind ("zarpo_", 0) == 0 && entry.path().string() > newest)
            newest = entry.path().string();
    return newest.empty() ? std::string() : readText (newest);
}

/** The rest of the first log line holding the text, or empty. */
std::string logLineAfter (const std::string& log, const std::string& text)
{
    const auto at = log.find (text);
    if (at == std::string::npos)
        return {};
    const auto end = log.find ('\n', at);
    return log.substr (at, end == std::string::npos ? std::string::npos : end - at);
}

struct Measurement
{
    bool ok = false;
    double percent = 0.0;         // of one core
    std::string threads;          // the busiest threads
    std::string audio;            // the device the program opened, from its log
};

/** The busiest threads, those of one name together (the unnamed ones carry the program's name:
    the audio device's callback and the engine's render workers among them). */
std::string busiestThreads (const ProcessCpu& before, const ProcessCpu& after, pid_t pid, double seconds)
{
    std::map<std::string, std::pair<double, int>> byName;
    for (const auto& [tid, used] : after.threadSeconds)
    {
        const auto earlier = before.threadSeconds.count (tid) != 0 ? before.threadSeconds.at (tid) : 0.0;
        auto& entry = byName[tid == pid ? std::string ("message thread") : after.threadNames.at (tid)];
        entry.first += 100.0 * (used - earlier) / seconds;
        ++entry.second;
    }
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& [name, entry] : byName)
        threads.emplace_back (entry.first, entry.second > 1 ? name + " (" + std::to_string (entry.second) + " threads)" : name);
    std::sort (threads.rbegin(), threads.rend());
    std::string text;
    for (size_t i = 0; i < threads.size() && i < 6; ++i)
    {
        char part[128];
        std::snprintf (part, sizeof (part), "%s%s %.1f %%", i == 0 ? "" : ", ", threads[i].second.c_str(), threads[i].first);
        text += part;
    }
    return text;
}

/** Starts the program in a home of its own, waits until its window is up (the program logs it)
    and the settling time, then reads its CPU over the measuring time. */
Measurement measure (const std::string& program, const std::vector<std::string>& arguments, std::map<std::string, std::string> environment,
                     const Options& options, bool logsWindow)
{
    char pattern[] = "/tmp/zarpo-cpu-home-XXXXXX";
    if (::mkdtemp (pattern) == nullptr)
        return {};
    const fs::path home (pattern);
    fs::create_directories (home / ".config" / "Zarpo");
    // The Welcome would stand over the empty project.
    std::ofstream (home / ".config" / "Zarpo" / "preferences.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZarpoPreferences welcomeShown=\"1\"/>\n";
    environment["HOME"] = home.string();
    environment["XDG_CONFIG_HOME"] = "";

    Measurement result;
    {
        ProgramRun run (program, arguments, environment, (home / "output.txt").string());
        if (run.getPid() == 0)
            return {};
        // The window appears once the project has loaded; a minute covers a slow loaded machine.
        for (int i = 0; logsWindow && i < 600 && run.isRunning() && logOf (home).find ("Window shown") == std::string::npos; ++i)
            sleepSeconds (0.1);
        sleepSeconds (options.settleSeconds);
        const auto before = ProcessCpu::read (run.getPid());
        const auto start = std::chrono::steady_clock::now();
        sleepSeconds (options.measureSeconds);
        const auto after = ProcessCpu::read (run.getPid());
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        if (run.isRunning() && after.totalSeconds > 0.0)
        {
            result.ok = true;
            result.percent = 100.0 * (after.totalSeconds - before.totalSeconds) / seconds;
            result.threads = busiestThreads (before, after, run.getPid(), seconds);
        }
        run.stop();
    }
    const auto log = logOf (home);
    result.audio = logLineAfter (log, "Using ");
    if (const auto device = logLineAfter (log, "Audio device:"); ! device.empty())
        result.audio += (result.audio.empty() ? "" : "; ") + device;
    if (const auto none = logLineAfter (log, "No audio device"); ! none.empty())
        result.audio += (result.audio.empty() ? "" : "; ") + none;
    std::error_code error;
    fs::remove_all (home, error);
    return result;
}

std::vector<fs::path> demoFiles (const std::string& filter)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator (ZARPO_DEMO_DIR, error))
        if (entry.path().extension() == ".zpi" && entry.path().stem().string().find (filter) != std::string::npos)
            files.push_back (entry.path());
    std::sort (files.begin(), files.end());
    return files;
}

const char* verdict (bool met)
{
    return met ? "met" : "MISSED";
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = readOptions (argc, argv);
    // Each line as soon as its case ends, also into a file or a pipe.
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
    {
        std::printf ("No display is set: run this under xvfb-run -a -s \"-screen 0 1920x1080x24\".\n");
        return 1;
    }

    // A JACK server of our own on the dummy driver, so every run has the same audio device
    // whatever the machine has; without one the program falls back to what it finds.
    const auto serverName = "zarpo-cpu-" + std::to_string (::getpid());
    ProgramRun jack ("jackd", { "-n", serverName, "-d", "dummy", "-r", "48000", "-p", "512" }, {});
    sleepSeconds (1.5);
    std::map<std::string, std::string> environment;
    const bool haveJack = jack.isRunning();
    if (haveJack)
        environment["JACK_DEFAULT_SERVER"] = serverName;
    std::printf ("Audio: %s; each case settles %.0f s, measured over %.0f s\n",
                 haveJack ? "JACK server on the dummy driver, 48000 Hz, 512 frames" : "no JACK server started, the program's fallback device",
                 options.settleSeconds, options.measureSeconds);

    bool allRan = true;
    const auto plain = measure (ZARPO_PLAIN_WINDOW_PROGRAM, {}, {}, options, false);
    const auto idle = measure (options.program, {}, environment, options, true);
    allRan = plain.ok && idle.ok;
    if (plain.ok && idle.ok)
    {
        const double ratio = idle.percent / std::max (plain.percent, 0.01);
        std::printf ("CPU idle: Zarpo %.1f %% of a core, plain JUCE window %.1f %% (%.1fx; target %.0fx %s)\n", idle.percent, plain.percent,
                     ratio, idleTargetRatio, verdict (ratio <= idleTargetRatio));
        std::printf ("  idle threads: %s\n", idle.threads.c_str());
    }
    else
    {
        std::printf ("CPU idle: %s did not run\n", plain.ok ? "Zarpo" : "the plain window");
    }
    if (! idle.audio.empty())
        std::printf ("  the program's log: %s\n", idle.audio.c_str());

    environment["ZARPO_AUTOPLAY"] = "1";
    for (const auto& demo : demoFiles (options.demoFilter))
    {
        const auto playing = measure (options.program, { demo.string() }, environment, options, true);
        const auto name = demo.stem().string();
        if (! playing.ok)
        {
            std::printf ("CPU playing %s: the program did not run\n", name.c_str());
            allRan = false;
            continue;
        }
        std::printf ("CPU playing %s: %.1f %% of a core (target %.0f %% %s; %s)\n", name.c_str(), playing.percent, playingTargetPercent,
                     verdict (playing.percent <= playingTargetPercent), playing.threads.c_str());
    }
    jack.stop();
    return allRan ? 0 : 1;
}
