// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QByteArray>
#include <QSettings>

namespace IdeHost {

// The host's settings store, DIR/ide-host.ini. QSettings drops the lines it cannot parse
// when it writes; then the file as it was is kept beside it as ide-host.ini.malformed.
class SettingsFile
{
public:
    // Reports on standard error when the file exists but cannot be read.
    explicit SettingsFile(const QString &fileName);

    QSettings *store() { return &m_store; }

    // Writes the store and reports what went wrong on standard error; false when the file
    // cannot be written, or when lines were dropped and the copy cannot be written.
    bool finish();

private:
    QString m_fileName;
    QByteArray m_original;
    QSettings m_store;
};

void printError(const QString &text);

} // namespace IdeHost
