/*
 * Runs the simulator as a child process with its standard output on a pipe, and gives tests socket
 * and file helpers that share one time limit, patience. The constructor spawns the child and keeps
 * its first output line, port() parses the number out of that line, and stop() ends the child and
 * reports its exit status. The destructor kills and reaps a child that stop() has not already
 * collected. Reads from the pipe and from sockets go through readSome, which turns end of stream,
 * time-out and error alike into 0, so callers get shorter text and no exception.
 */
#include "sim_process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace simtest {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped to 0 because poll takes a negative time-out as waiting for ever. With 0 it only checks
// what is ready now.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// One read with the patience left; 0 on end of stream or time-out.
ssize_t readSome(int fd, char* buffer, std::size_t size, Clock::time_point deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, remainingMs(deadline)) <= 0) {
        return 0;
    }
    ssize_t n = ::read(fd, buffer, size);
    return n < 0 ? 0 : n;
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The actions run in the order added: the copy to standard output comes first, then both
    // original descriptors are closed in the child.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<std::string> all{MORVA_TERM_SIM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so all must be complete before this loop and stay
    // unchanged until the spawn.
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int rc = ::posix_spawn(&pid_, MORVA_TERM_SIM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The parent has closed its write end by now. Otherwise the pipe would stay open after the
    // child ended and reads would wait for the time-out.
    stdout_ = pipeFds[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("posix_spawn failed");
    }
    auto deadline = Clock::now() + patience;
    std::string line;
    char c;
    // One byte at a time, so output after the line feed stays in the pipe. A line cut off by exit
    // or time-out is dropped and readyLine_ stays empty.
    while (readSome(stdout_, &c, 1, deadline) == 1) {
        if (c == '\n') {
            readyLine_ = line;
            break;
        }
        line.push_back(c);
    }
}

SimProcess::~SimProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) {
        ::close(stdout_);
    }
}

unsigned short SimProcess::port() const {
    auto colon = readyLine_.rfind(':');
    return colon == std::string::npos
               ? 0
               : static_cast<unsigned short>(std::atoi(readyLine_.c_str() + colon + 1));
}

int SimProcess::stop() {
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, SIGTERM);
    auto deadline = Clock::now() + patience;
    int status = 0;
    // WNOHANG returns 0 while the child still runs. On time-out pid_ is kept, so the destructor
    // can still kill and reap it.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The child is reaped, so its number may be reused. Clearing it keeps the destructor from
    // signalling another process.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int connectLocal(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may overwrite errno, and callers are promised the value that connect left.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    // A write may take only part of the bytes, so the loop goes on from where the last one
    // stopped.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            throw std::runtime_error("write failed");
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string readFrames(int fd, int frames) {
    auto deadline = Clock::now() + patience;
    std::string got;
    char buffer[1024];
    // A read may bring more than the frames asked for. The surplus stays in the returned text and
    // is not there for a later call.
    while (std::count(got.begin(), got.end(), '\0') < frames) {
        ssize_t n = readSome(fd, buffer, sizeof buffer, deadline);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

std::string readToEnd(int fd) {
    auto deadline = Clock::now() + patience;
    std::string got;
    char buffer[1024];
    for (;;) {
        ssize_t n = readSome(fd, buffer, sizeof buffer, deadline);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace simtest
