#include "widgets/media/staged_copy.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <atomic>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace StagedCopy {

namespace {

// A background copy belongs to the generation it started in; cancel() starts a new one.
std::atomic<quint64> generation{0};

QThreadPool& copyPool() {
    // Its own pool: a long copy never holds up the picture decoding of the global one.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

class Fd {
public:
    explicit Fd(int fd) : _fd(fd) {}
    ~Fd() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

bool writeAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Copies the bytes of `in` to `out`; false on an error or when `stillWanted` turns false.
template <typename StillWanted>
bool copyBytes(int in, int out, StillWanted stillWanted) {
    constexpr size_t kChunk = 1 << 20;
    // The kernel copies without a trip through user memory where it can.
    for (;;) {
        if (!stillWanted()) {
            return false;
        }
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
        if (n == 0) {
            return true;
        }
        if (n > 0) {
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
            return false;
        }
        break;
    }
    // Nothing was copied by the kernel yet: copy_file_range fails only at the first call on these.
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        if (!stillWanted()) {
            return false;
        }
        const ssize_t n = ::read(in, buffer.data(), kChunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (!writeAll(out, buffer.constData(), n)) {
            return false;
        }
    }
}

bool clone(int in, int out) {
    return ::ioctl(out, FICLONE, in) == 0;
}

}  // namespace

Placed place(const QString& from, const QString& to, qint64 copyNowBytes) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    auto in = std::make_shared<Fd>(::open(source.constData(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in->get() < 0 || ::fstat(in->get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return Placed::failed;
    }
    if (st.st_size <= copyNowBytes) {
        const Fd out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (out.get() < 0) {
            return Placed::failed;
        }
        if (clone(in->get(), out.get()) || copyBytes(in->get(), out.get(), [] { return true; })) {
            return Placed::now;
        }
        ::unlink(target.constData());
        return Placed::failed;
    }
    // Large: a clone costs nothing, so it is tried at once; a copy is written under a hidden name.
    QByteArray hidden = QFile::encodeName(QFileInfo(to).path()) + "/.staging-XXXXXX";
    auto out = std::make_shared<Fd>(::mkostemp(hidden.data(), O_CLOEXEC));
    if (out->get() < 0) {
        return Placed::failed;
    }
    if (clone(in->get(), out->get())) {
        if (::renameat2(AT_FDCWD, hidden.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
            return Placed::now;
        }
        ::unlink(hidden.constData());
        return Placed::failed;
    }
    const quint64 started = generation.load();
    copyPool().start([in, out, hidden, target, started] {
        const auto stillWanted = [started] { return generation.load() == started; };
        const bool copied = copyBytes(in->get(), out->get(), stillWanted);
        if (!copied || !stillWanted() ||
            ::renameat2(AT_FDCWD, hidden.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
            ::unlink(hidden.constData());
        }
    });
    return Placed::background;
}

void cancel() {
    ++generation;
}

void waitForCopies() {
    copyPool().waitForDone();
}

}  // namespace StagedCopy
