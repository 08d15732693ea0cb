// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QHostAddress>
#include <QStringList>
#include <QTranslator>

QT_BEGIN_NAMESPACE
class QProcess;
struct QMetaObject;
QT_END_NAMESPACE

namespace TestSupport {

// A port on address for a server that binds it only later (seconds after this call), or that
// nothing listens on. It is picked below the range the system takes outgoing ports from, so
// that a connection of a test running in parallel cannot take it meanwhile.
quint16 portForLaterListen(const QHostAddress &address = QHostAddress(QHostAddress::AnyIPv4));

// The signatures of the class's own methods in their order; a method that is not a private
// slot is listed as "not a private slot: " and its signature, so that a comparison shows it.
QStringList privateSlots(const QMetaObject *meta);

// Sends the signal to the process only while it runs; false when it has exited. An exited
// process's id reads 0, and kill(0, ...) would signal this whole process group: CTest and every
// test running beside this one.
bool signalProcess(const QProcess &process, int signalNumber);

// Answers every lookup with the context in brackets in front, so that a test sees which
// translation context a text was looked up in.
class ContextTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override;
    bool isEmpty() const override { return false; }
};

} // namespace TestSupport
