/*
 * Starts a child with posix_spawn or posix_spawnp in a process group of its own, and from then on
 * holds it through a pidfd opened right after the spawn. Start resolves the program: relative
 * paths are taken from our directory, and existing .exe files run through wine. It then sets the
 * standard handles, working directory and signal state, and on ENOENT may explain a missing
 * interpreter. Kill and ExitCode share State under its mutex: ExitCode reaps without blocking and
 * keeps the code, and Kill settles the code reported for a SIGKILL death. The destructor hands a
 * still running child to a detached thread, counted by PendingReaps.
 */
#include "Process.h"

#include "Errors.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The parent's environment, which the child gets as it is unless wine needs a variable added.
extern char** environ;

#ifndef P_PIDFD
// Lets waitid take its id as a pidfd where the headers do not name that id type.
#define P_PIDFD 3
#endif

namespace {
// Reaper threads started by destructors that have not yet collected their child.
std::atomic<std::size_t> pendingReaps{0};

int Fd(TSystemHandle handle) {
    return static_cast<int>(handle);
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Case does not count: "A.EXE" matches, and so does ".exe" alone.
bool HasExeExtension(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".exe";
}

// The first of `names` that PATH holds as an executable file; empty when none.
std::string FindInPath(std::initializer_list<const char*> names) {
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    for (const char* name : names) {
        std::string_view rest = path;
        for (;;) {
            const std::size_t colon = rest.find(':');
            std::string dir(rest.substr(0, colon));
            // An empty PATH entry, as between two colons or before a leading colon, stands for the
            // current directory.
            const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
            if (IsRegularFile(candidate) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
            // Each name is tried against all of PATH before the next name, so wine64 anywhere in
            // PATH wins over wine in an earlier directory.
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    return {};
}

// Relative program paths are taken from our own directory, as a user of the
// runner would expect, not from the child's working directory.
std::string Absolute(const std::string& path) {
    if (path.empty() || path.front() == '/')
        return path;
    // If getcwd fails, for instance on a longer directory, the path comes back relative, as given.
    std::string cwd(4096, '\0');
    if (!getcwd(cwd.data(), cwd.size()))
        return path;
    cwd.resize(cwd.find('\0'));
    // Avoids a double slash when the working directory is "/": "a" becomes "/a".
    return cwd + (cwd.back() == '/' ? "" : "/") + path;
}

// A script that exists but whose "#!" line names a program that does not fails
// to start with ENOENT, which would blame the script: the text names the
// interpreter instead. Empty when that is not why.
std::string MissingInterpreterText(const std::string& script) {
    if (!IsRegularFile(script))
        return {};
    std::ifstream file(script, std::ios::binary);
    std::string line;
    if (!std::getline(file, line) || !line.starts_with("#!"))
        return {};
    // Blanks after "#!" are allowed: "#!  /opt/x/run -e" names /opt/x/run.
    const std::size_t begin = line.find_first_not_of(" \t", 2);
    if (begin == std::string::npos)
        return {};
    // \r ends the name too, so a script with CRLF line ends does not name "run\r"; with no
    // delimiter, end is npos and substr takes the rest of the line.
    const std::size_t end = line.find_first_of(" \t\r", begin);
    const std::string interpreter = line.substr(begin, end - begin);
    struct stat info {};
    // Any path that stat finds ends the check; only an interpreter that cannot be found gets the
    // text.
    if (stat(interpreter.c_str(), &info) == 0)
        return {};
    return "The interpreter " + interpreter + " of " + script + " is missing";
}

// Blocks until the child behind `pidfd` has ended and collects it.
int Reap(int pidfd, siginfo_t& info, bool wait) {
    for (;;) {
        // Cleared each time, so a WNOHANG call that finds the child still running returns 0 with
        // si_pid left at 0, which ExitCode reads as not ended.
        info = {};
        const int result = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                                  WEXITED | (wait ? 0 : WNOHANG));
        // Repeats only when a signal interrupts waitid; every other result goes back to the caller
        // with errno as set.
        if (result == 0 || errno != EINTR)
            return result;
    }
}

// Owns the spawn actions and attributes, so every early return in Start destroys them.
class TSpawnSetup {
public:
    TSpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~TSpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};
} // namespace

struct TChildProcess::State {
    pid_t pid = 0;
    THandle pidfd;
    mutable std::mutex lock;
    // Set once waitid has collected the child; from then on status is final and the pid may belong
    // to another process.
    bool reaped = false;
    // Read as the child's code only once reaped.
    std::uint32_t status = StillActiveExitCode;
    // Set by a successful Kill; killCode is then reported while the child still runs, and for its
    // SIGKILL death.
    bool killed = false;
    std::uint32_t killCode = 0;
};

TChildProcess::TChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::uint32_t TChildProcess::Start(const std::string& application, const std::string& command,
                                   const std::string& workDir, const TStartupInfo& startup,
                                   std::unique_ptr<TChildProcess>& child, TProcessInformation& info,
                                   std::string* failureText) {
    if (failureText)
        failureText->clear();
    std::string program;
    std::vector<std::string> args;
    bool searchPath = false;
    if (!application.empty()) {
        // With an application the command gives argv only; an empty command makes the application
        // its own argv[0].
        program = Absolute(application);
        args = SplitCommandLine(command);
        if (args.empty())
            args.push_back(application);
    } else if (IsRegularFile(command)) {
        program = Absolute(command);
        args.push_back(command);
    } else {
        args = SplitCommandLine(command);
        // An empty or all-blank command names nothing to run.
        if (args.empty())
            return EINVAL;
        // Only a bare name such as "ls" is looked up in PATH; "./ls" or "bin/ls" is taken from our
        // directory.
        searchPath = args.front().find('/') == std::string::npos;
        program = searchPath ? args.front() : Absolute(args.front());
    }
    // A Windows program runs through wine, as a user with the Windows build of a
    // program expects; wine's own messages stay off the child's output unless
    // the user asked for them.
    std::vector<std::string> wineEnvironment;
    // A name looked up in PATH never runs through wine; only an existing path that ends in .exe
    // does.
    if (!searchPath && HasExeExtension(program) && IsRegularFile(program)) {
        const std::string wine = FindInPath({"wine64", "wine"});
        if (wine.empty())
            return ErrorWineNeeded;
        // "app.exe -x" becomes the wine path, the absolute app.exe path, then -x.
        args.front() = program;
        args.insert(args.begin(), wine);
        program = wine;
        if (!std::getenv("WINEDEBUG"))
            wineEnvironment.push_back("WINEDEBUG=-all");
    }
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // A copy of environ with WINEDEBUG added is built only for wine; the added strings live in
    // wineEnvironment until the spawn has read them.
    if (!wineEnvironment.empty()) {
        for (char** variable = environ; *variable; ++variable)
            envp.push_back(*variable);
        for (auto& variable : wineEnvironment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
    }
    char** const environment = envp.empty() ? environ : envp.data();

    TSpawnSetup setup;
    int error = 0;
    if (startup.dwFlags & StartUseStdHandles) {
        const TSystemHandle handles[3] = {startup.hStdInput, startup.hStdOutput, startup.hStdError};
        // Target descriptors 0, 1 and 2 in turn; an invalid handle leaves that descriptor as the
        // child inherits it.
        for (int target = 0; target < 3 && !error; ++target)
            if (handles[target] != InvalidSystemHandle)
                error =
                    posix_spawn_file_actions_adddup2(&setup.actions, Fd(handles[target]), target);
    }
    // The chdir happens in the child before exec, which is why relative program paths were made
    // absolute above.
    if (!error && !workDir.empty())
        error = posix_spawn_file_actions_addchdir_np(&setup.actions, workDir.c_str());
    // Its own process group, so that a kill reaches its children too; signals
    // that we ignore (SIGPIPE above all) are back to normal in the child.
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD})
        sigaddset(&defaults, signal);
    // An empty mask: the child starts with no signal blocked, whatever the calling thread blocks.
    sigemptyset(&mask);
    if (!error)
        error = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP |
                                                                POSIX_SPAWN_SETSIGDEF |
                                                                POSIX_SPAWN_SETSIGMASK);
    if (!error)
        error = posix_spawnattr_setpgroup(&setup.attributes, 0);
    if (!error)
        error = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    if (!error)
        error = posix_spawnattr_setsigmask(&setup.attributes, &mask);
    if (error)
        return static_cast<std::uint32_t>(error);

    pid_t pid = 0;
    // posix_spawnp looks up a bare name in PATH; posix_spawn takes program as a path.
    error = searchPath ? posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                      argv.data(), environment)
                       : posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                     argv.data(), environment);
    if (error) {
        // For a name from PATH the script is looked up again; if it is not found, the text stays
        // empty.
        if (error == ENOENT && failureText)
            *failureText =
                MissingInterpreterText(searchPath ? FindInPath({program.c_str()}) : program);
        return static_cast<std::uint32_t>(error);
    }

    // The child is not reaped before the pidfd exists, so its pid cannot have
    // been recycled yet.
    const long pidfd = syscall(SYS_pidfd_open, pid, 0);
    // Without a pidfd the child cannot be tracked, so it is killed and collected at once. The
    // open's errno is saved before kill and waitpid can change it.
    if (pidfd < 0) {
        const int openError = errno;
        ::kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return static_cast<std::uint32_t>(openError);
    }
    auto state = std::make_unique<State>();
    state->pid = pid;
    state->pidfd = THandle(static_cast<TSystemHandle>(pidfd));
    // State owns the pidfd; info.hProcess only repeats its number.
    child.reset(new TChildProcess(std::move(state)));
    info.hProcess = static_cast<std::uintptr_t>(pidfd);
    info.hThread = 0;
    info.dwProcessId = static_cast<std::uint32_t>(pid);
    info.dwThreadId = static_cast<std::uint32_t>(pid);
    return 0;
}

TChildProcess::~TChildProcess() {
    // ExitCode reaps a child that has already ended, so no thread is needed for it.
    std::uint32_t code = 0;
    ExitCode(code);
    if (state_->reaped)
        return;
    // Still running: a helper waits for its end so that no zombie stays.
    ++pendingReaps;
    // The thread takes the pidfd away from State, blocks in Reap until the child ends, then closes
    // it and lowers the count.
    std::thread([pidfd = std::move(state_->pidfd)]() mutable {
        siginfo_t info{};
        Reap(Fd(pidfd.Get()), info, true);
        pidfd.Close();
        --pendingReaps;
    }).detach();
}

std::uint32_t TChildProcess::Kill(std::uint32_t exitCode) {
    // The lock keeps ExitCode from reaping between the check and the signals.
    std::lock_guard guard(state_->lock);
    if (state_->reaped)
        return ESRCH;
    // The pidfd keeps an unreaped leader, and so its process group id, from
    // being recycled: the group kill cannot hit a stranger.
    if (syscall(SYS_pidfd_send_signal, Fd(state_->pidfd.Get()), SIGKILL, nullptr, 0) != 0)
        return static_cast<std::uint32_t>(errno);
    // The group kill reaches the child's own children; ESRCH does not count as failure.
    if (::kill(-state_->pid, SIGKILL) != 0 && errno != ESRCH)
        return static_cast<std::uint32_t>(errno);
    // Recorded only after both signals went, so a failed kill leaves the reported code as it was.
    state_->killed = true;
    state_->killCode = exitCode;
    return 0;
}

TSystemHandle TChildProcess::Handle() const {
    return state_->pidfd.Get();
}

bool TChildProcess::WaitForExit(int ms) const {
    // A pidfd polls readable once its process has ended; a negative ms waits without limit and 0
    // only checks.
    pollfd fd{Fd(state_->pidfd.Get()), POLLIN, 0};
    for (;;) {
        const int n = ::poll(&fd, 1, ms);
        if (n < 0 && errno == EINTR)
            continue;
        // A timeout gives 0, and any error other than EINTR gives -1; both read as not ended.
        return n > 0;
    }
}

std::uint32_t TChildProcess::ExitCode(std::uint32_t& code) {
    std::lock_guard guard(state_->lock);
    if (!state_->reaped) {
        siginfo_t info{};
        // WNOHANG keeps this call from blocking; on error its errno is returned and State is left
        // as it was.
        if (Reap(Fd(state_->pidfd.Get()), info, false) != 0)
            return static_cast<std::uint32_t>(errno);
        if (info.si_pid != 0) {
            state_->reaped = true;
            // A normal exit keeps its own code, and a SIGKILL after our Kill reports the kill's
            // code. Any other signal gives 128 plus its number, so SIGTERM (15) gives 143.
            if (info.si_code == CLD_EXITED)
                state_->status = static_cast<std::uint32_t>(info.si_status);
            else if (state_->killed && info.si_status == SIGKILL)
                state_->status = state_->killCode;
            else
                state_->status = 128u + static_cast<std::uint32_t>(info.si_status);
        }
    }
    if (state_->reaped)
        code = state_->status;
    else
        code = state_->killed ? state_->killCode : StillActiveExitCode;
    return 0;
}

std::size_t PendingReaps() {
    // Only a snapshot: reaper threads may change it at any moment.
    return pendingReaps.load();
}
