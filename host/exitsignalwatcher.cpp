// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "exitsignalwatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace IdeHost {

namespace {

// Carries a signal from the handler to the event loop: handleSignal writes its number to one end
// of a socket pair, and the notifier on the other end wakes readSignal, which emits exitRequested.
// The pair is file-wide because a signal handler gets no object, so one watcher at a time can use
// it.
int s_fds[2] = {-1, -1};
const int SIGNALS[] = {SIGTERM, SIGINT};

} // namespace

ExitSignalWatcher::ExitSignalWatcher(QObject *parent)
    : QObject(parent)
{
    // On failure m_notifier stays null, isValid() is false and the signals keep their current
    // handling.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0)
        return;
    m_notifier = new QSocketNotifier(s_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ExitSignalWatcher::readSignal);

    struct sigaction action = {};
    action.sa_handler = &ExitSignalWatcher::handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : SIGNALS)
        ::sigaction(signalNumber, &action, nullptr);
}

ExitSignalWatcher::~ExitSignalWatcher()
{
    // The handlers go first, so that none writes to a descriptor closed below.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : SIGNALS)
        ::sigaction(signalNumber, &action, nullptr);
    if (m_notifier) {
        delete m_notifier;
        ::close(s_fds[0]);
        ::close(s_fds[1]);
        s_fds[0] = s_fds[1] = -1;
    }
}

void ExitSignalWatcher::handleSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (::write(s_fds[1], &byte, 1) < 0) {
        // Nothing can be done inside a signal handler.
    }
}

void ExitSignalWatcher::readSignal()
{
    unsigned char byte = 0;
    if (::read(s_fds[0], &byte, 1) == 1)
        emit exitRequested(byte);
}

} // namespace IdeHost
