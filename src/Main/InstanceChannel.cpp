/*
 * Hands the command line of a second launch to the program that is already running, over a Unix
 * socket. handOverOrListen tries to send first and, when nobody takes the line, starts a thread
 * that listens. That thread reads one command line per connection and has deliver run the handler
 * on the message thread; lines that come before setHandler wait in a list. handlerLock guards the
 * handler, its flag and that list, which both threads use. The destructor wakes the thread through
 * a pipe and joins it before closing the socket.
 */
#include "Main/InstanceChannel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarpo
{
namespace
{
// In bytes, and used at both ends: the sender cuts its text to this length, and the receiver stops
// reading before it would go past it.
constexpr size_t longestCommandLine = 64 * 1024;

// The path has to be shorter than sun_path so that a closing zero remains from the memset. With
// the 108 bytes Linux gives, 107 fit; a longer or empty path returns false, and callers then go on
// without a channel.
bool fillAddress (sockaddr_un& address, const juce::File& file)
{
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    const auto path = file.getFullPathName().toStdString();
    if (path.empty() || path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size());
    return true;
}

// Returns an open socket that the caller must close, or -1. A refused connection is also how
// listen recognises a socket file that nobody serves.
int connectTo (const juce::File& file)
{
    sockaddr_un address;
    if (! fillAddress (address, file))
        return -1;
    const int s = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    if (::connect (s, (const sockaddr*) &address, sizeof (address)) != 0)
    {
        ::close (s);
        return -1;
    }
    return s;
}

/** Only a process of this user may hand over a command line. */
bool peerIsThisUser (int s)
{
    ucred credentials {};
    socklen_t length = sizeof (credentials);
    // The kernel records these credentials when the connection is made, so they do not depend on
    // anything the sender writes.
    return ::getsockopt (s, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::getuid();
}
} // namespace

juce::File InstanceChannel::socketFile()
{
    // Beside the settings, like the framework's own single-instance lock in the home folder: one
    // program per user and home.
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Zarpo");
    // An empty File stands for a folder that could not be created, and the callers test for it.
    return folder.createDirectory() ? folder.getChildFile ("instance.sock") : juce::File();
}

bool InstanceChannel::sendToRunningInstance (const juce::String& commandLine)
{
    const auto file = socketFile();
    if (file == juce::File())
        return false;
    const int s = connectTo (file);
    if (s < 0)
        return false;
    const auto text = commandLine.toStdString().substr (0, longestCommandLine);
    size_t sent = 0;
    // send may take only part of the text, so the loop goes on from where it stopped. MSG_NOSIGNAL
    // turns a closed connection into an error return; without it, SIGPIPE would end this program.
    while (sent < text.size())
    {
        const auto n = ::send (s, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += (size_t) n;
    }
    ::close (s);
    // True means the socket took every byte, not that the handler has run. An empty command line
    // sends nothing and still counts as handed over, since the connection alone reaches the other
    // program.
    return sent == text.size();
}

namespace
{
/** Keeps a second launch from starting to listen between this one's hand-over try and its own
    listening socket; released when it goes out of scope. */
class ClaimLock
{
public:
    explicit ClaimLock (const juce::File& socket)
    {
        if (socket == juce::File())
            return;
        // The lock has a file of its own because the socket file is deleted and made anew by
        // listen, and a lock on it would go with it.
        fd = ::open (socket.getSiblingFile ("instance.lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            while (::flock (fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~ClaimLock()
    {
        if (fd >= 0)
            ::close (fd);   // releases the lock
    }

private:
    int fd = -1;
};
} // namespace

std::unique_ptr<InstanceChannel> InstanceChannel::handOverOrListen (const juce::String& commandLine)
{
    // Held over both the sending and the listening. Of two launches at once, the second waits here
    // until the first has set up its socket, and then finds it. A null result means the line was
    // handed over; otherwise a channel comes back even if listening failed.
    const ClaimLock lock (socketFile());
    if (sendToRunningInstance (commandLine))
        return nullptr;
    std::unique_ptr<InstanceChannel> channel (new InstanceChannel());
    channel->listen();
    return channel;
}

InstanceChannel::InstanceChannel() : juce::Thread ("Zarpo instance channel")
{
}

InstanceChannel::InstanceChannel (std::function<void (const juce::String&)> callback)
    : juce::Thread ("Zarpo instance channel"), onCommandLine (std::move (callback)), handlerSet (true)
{
    listen();
}

void InstanceChannel::setHandler (std::function<void (const juce::String&)> handler)
{
    // The waiting lines are swapped out under the lock and delivered in order after it is
    // released. run tests handlerSet under the same lock, so a line is either in this batch or
    // sees the new handler.
    juce::StringArray early;
    {
        const std::lock_guard<std::mutex> guard (handlerLock);
        onCommandLine = std::move (handler);
        handlerSet = true;
        early.swapWith (waiting);
    }
    for (const auto& line : early)
        deliver (line);
}

void InstanceChannel::deliver (const juce::String& commandLine)
{
    // The channel may be destroyed before this call runs, so the weak pointer is checked before
    // any member is touched.
    juce::MessageManager::callAsync ([this, guard = std::weak_ptr<bool> (alive), commandLine]
    {
        if (auto isAlive = guard.lock(); isAlive == nullptr || ! *isAlive)
            return;
        // The handler is looked up at delivery, not when the line arrived, and is called on a copy
        // with the lock released, so it may itself call setHandler without a deadlock.
        std::function<void (const juce::String&)> handler;
        {
            const std::lock_guard<std::mutex> lock (handlerLock);
            handler = onCommandLine;
        }
        if (handler)
            handler (commandLine);
    });
}

void InstanceChannel::listen()
{
    const auto file = socketFile();
    sockaddr_un address;
    if (file == juce::File() || ! fillAddress (address, file))
        return;

    // A socket left by a program that ended without removing it answers nobody.
    if (file.exists())
    {
        const int probe = connectTo (file);
        if (probe >= 0)
        {
            ::close (probe);
            return; // another program listens already
        }
        ::unlink (file.getFullPathName().toRawUTF8());
    }

    const int s = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return;
    // The mode is set between bind and listen because nobody can connect until listen, so it holds
    // from the first connection on.
    if (::bind (s, (const sockaddr*) &address, sizeof (address)) != 0 || ::chmod (address.sun_path, 0600) != 0
        || ::listen (s, 4) != 0 || ::pipe2 (wakePipe, O_CLOEXEC) != 0)
    {
        ::close (s);
        return;
    }
    // Set only once everything has succeeded; the destructor takes it as the sign that a thread is
    // running and the socket file is ours.
    listenSocket = s;
    startThread();
}

InstanceChannel::~InstanceChannel()
{
    *alive = false;
    if (listenSocket >= 0)
    {
        // The flag comes first and the byte second, so the thread wakes from its endless poll and
        // ends. Only after the join may the socket be closed, as the thread still uses it.
        signalThreadShouldExit();
        const char wake = 1;
        [[maybe_unused]] const auto written = ::write (wakePipe[1], &wake, 1);
        stopThread (-1);
        ::close (listenSocket);
        ::unlink (socketFile().getFullPathName().toRawUTF8());
    }
    for (int fd : wakePipe)
        if (fd >= 0)
            ::close (fd);
}

void InstanceChannel::run()
{
    while (! threadShouldExit())
    {
        // There is no timeout, so an idle channel costs nothing; the pipe is the way out. Its byte
        // is never read, so the pipe stays readable.
        pollfd fds[2] = { { listenSocket, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        if (::poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0 || threadShouldExit())
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;

        const int client = ::accept4 (listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::string text;
        if (peerIsThisUser (client))
        {
            // The sender closing its end marks the end of the text, as no length is sent. A block
            // that would exceed the limit is left out, and what came before it is kept.
            char buffer[4096];
            for (;;)
            {
                pollfd in { client, POLLIN, 0 };
                // A sender that stalls is dropped rather than holding the channel.
                if (::poll (&in, 1, 5000) <= 0)
                    break;
                const auto n = ::recv (client, buffer, sizeof (buffer), 0);
                if (n <= 0 || text.size() + (size_t) n > longestCommandLine)
                    break;
                text.append (buffer, (size_t) n);
            }
        }
        ::close (client);

        // Text that is not UTF-8 names no file; the running program is still brought forward.
        const auto commandLine = juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size())
                                     ? juce::String::fromUTF8 (text.data(), (int) text.size())
                                     : juce::String();
        {
            // Before the program has a message loop the line waits for its handler.
            const std::lock_guard<std::mutex> guard (handlerLock);
            if (! handlerSet)
            {
                waiting.add (commandLine);
                continue;
            }
            // A program that is ending takes no more (and may have no message loop left).
            if (! onCommandLine)
                continue;
        }
        deliver (commandLine);
    }
}
} // namespace zarpo
