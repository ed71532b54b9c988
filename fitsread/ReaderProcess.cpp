#include "fitsread/ReaderProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "fitsread/FitsWire.h"

extern char** environ;

namespace fitsread {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr char kProgramName[] = "tessaly-fits-reader";
// The answer holds at most the largest image's values and its header's text.
constexpr qsizetype kMaxAnswer = qsizetype(FitsImage::kMaxPixels) * 4 + (32 << 20);

FitsError unreadable(const QString& why) {
    return FitsError{FitsFault::Unreadable, QStringLiteral("unreadable: ") + why};
}

// The reader's own errors name the file already; those made here get its name in front.
FitsImage::Result named(const QString& path, FitsImage::Result result) {
    if (auto* e = std::get_if<FitsError>(&result)) {
        const QString name = QFileInfo(path).fileName() + QStringLiteral(": ");
        if (!e->message.startsWith(name)) e->message.prepend(name);
    }
    return result;
}

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fd;
};

int millisecondsLeft(steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    return int(std::max<milliseconds::rep>(0, left.count()));
}

// The time limit of one reading, and what the waiting thread does meanwhile.
class Patience {
public:
    Patience(milliseconds wall, const ReaderProcess::WhileWaiting& whileWaiting)
        : m_deadline(steady_clock::now() + wall), m_whileWaiting(whileWaiting) {}

    // How long one poll may wait: up to the deadline, or up to the next refresh.
    int slice() const {
        const int left = millisecondsLeft(m_deadline);
        return m_whileWaiting ? std::min(left, int(ReaderProcess::kRefresh.count())) : left;
    }
    bool over() const { return millisecondsLeft(m_deadline) == 0; }
    // After a poll that found nothing before the deadline.
    void idle() {
        if (m_whileWaiting) m_whileWaiting(std::exchange(m_fresh, false));
    }

    // Polls until `fd` is ready, the deadline comes or poll fails; poll's last answer.
    int poll(pollfd& fd) {
        for (;;) {
            const int ready = ::poll(&fd, 1, slice());
            if (ready < 0 && errno == EINTR) continue;
            if (ready != 0 || over()) return ready;
            idle();
        }
    }

private:
    steady_clock::time_point m_deadline;
    const ReaderProcess::WhileWaiting& m_whileWaiting;
    bool m_fresh = true;
};

// Waits for the reader to end, killing it at the deadline. Returns the wait status.
int reap(pid_t pid, Patience& patience, bool& killed) {
    const Fd process(int(::syscall(SYS_pidfd_open, pid, 0)));
    if (process.fd >= 0) {
        pollfd ended{process.fd, POLLIN, 0};
        const int ready = patience.poll(ended);
        if (ready == 0) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

QString endOf(int status, bool killed, milliseconds wall) {
    if (killed) {
        return QStringLiteral("the reader took longer than %1 s on it")
            .arg(double(wall.count()) / 1000);
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU)
            return QStringLiteral("the reader used 10 s of processor time on it");
        return QStringLiteral("the reader crashed on it (%1)")
            .arg(QString::fromLocal8Bit(::strsignal(signal)));
    }
    return QStringLiteral("the reader failed on it (exit status %1)").arg(WEXITSTATUS(status));
}

}  // namespace

QString ReaderProcess::program() {
    static const QString found = [] {
        const QString given = qEnvironmentVariable("TESSALY_FITS_READER");
        if (!given.isEmpty()) return given;
        const QString here = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
        const QStringList candidates{
            here + u'/' + QLatin1String(kProgramName),
            here + QStringLiteral("/../libexec/tessaly/") + QLatin1String(kProgramName),
            QStringLiteral(TESSALY_LIBEXEC_DIR "/") + QLatin1String(kProgramName)};
        for (const QString& candidate : candidates) {
            if (QFileInfo(candidate).isExecutable()) return QFileInfo(candidate).absoluteFilePath();
        }
        return candidates.back();
    }();
    return found;
}

FitsImage::Result ReaderProcess::read(const QString& path, const QString& program,
                                      milliseconds wall, const WhileWaiting& whileWaiting) {
    return named(path, readNamed(path, program, wall, whileWaiting));
}

FitsImage::Result ReaderProcess::readNamed(const QString& path, const QString& program,
                                           milliseconds wall, const WhileWaiting& whileWaiting) {
    try {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return unreadable(systemText(errno));
        Fd answer(ends[0]);
        Fd child(ends[1]);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, child.fd, 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A reading thread may block signals; the reader starts with none blocked and with
        // the default actions, so its limits' signals end it.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGXCPU, SIGSEGV, SIGABRT, SIGBUS})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        const QByteArray programName = QFile::encodeName(program);
        const QByteArray pathName = QFile::encodeName(path);
        char* argv[] = {const_cast<char*>(programName.constData()), const_cast<char*>("--"),
                        const_cast<char*>(pathName.constData()), nullptr};
        pid_t pid = 0;
        const int spawned =
            ::posix_spawn(&pid, programName.constData(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        child.reset();
        if (spawned != 0) {
            return unreadable(QStringLiteral("the reader program %1 cannot be started (%2)")
                                  .arg(program, systemText(spawned)));
        }

        Patience patience(wall, whileWaiting);
        QByteArray bytes;
        bool killed = false;
        bool tooLong = false;
        char chunk[1 << 16];
        for (;;) {
            pollfd readable{answer.fd, POLLIN, 0};
            if (patience.poll(readable) <= 0) break;
            const ssize_t n = ::read(answer.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (bytes.size() + n > kMaxAnswer) {
                tooLong = true;
                break;
            }
            bytes.append(chunk, qsizetype(n));
        }
        answer.reset();
        // Past the deadline (or with an answer too long) the reader is stopped at once.
        if (tooLong || patience.over()) {
            ::kill(pid, SIGKILL);
            killed = !tooLong;
        }
        const int status = reap(pid, patience, killed);
        if (tooLong) return unreadable(QStringLiteral("the reader's answer is too long"));

        // A whole, checked answer stands even if the reader failed after giving it.
        auto decoded = FitsWire::decode(bytes);
        if (auto* result = std::get_if<FitsImage::Result>(&decoded)) return std::move(*result);
        const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!killed && exited) {
            return unreadable(QStringLiteral("the reader's answer is malformed (%1)")
                                  .arg(std::get<FitsWire::Malformed>(decoded).what));
        }
        return unreadable(endOf(status, killed, wall));
    } catch (const std::bad_alloc&) {
        return unreadable(QStringLiteral("needs more memory than there is"));
    } catch (const std::exception& e) {
        return unreadable(QString::fromLocal8Bit(e.what()));
    }
}

}  // namespace fitsread
