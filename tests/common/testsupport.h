// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QTranslator>

namespace TestSupport {

// A port for a server that binds it only later (seconds after this call). It is picked below
// the range the system takes outgoing ports from, so that a connection of a test running in
// parallel cannot take it meanwhile.
quint16 portForLaterListen();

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
