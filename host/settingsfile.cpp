// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "settingsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace IdeHost {

namespace {

// Opens the settings store, later writes it back, and reports trouble on standard error. The raw
// bytes of the file are read before QSettings opens it, so finish() can still save them beside the
// store when QSettings met lines it could not parse. The status of the store decides what is
// reported, after opening and again after the final sync.
QString shown(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

QByteArray contentsOf(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void printError(const QString &text)
{
    std::fprintf(stderr, "ide-host: %s\n", qPrintable(text));
    std::fflush(stderr);
}

SettingsFile::SettingsFile(const QString &fileName)
    : m_fileName(fileName)
    , m_original(contentsOf(fileName))
    , m_store(fileName, QSettings::IniFormat)
{
    // Only an access error is reported here; malformed lines are left to finish(), which also
    // writes the copy.
    if (m_store.status() == QSettings::AccessError) {
        printError(QCoreApplication::translate("IdeHost", "cannot read the settings file %1")
                       .arg(shown(fileName)));
    }
}

bool SettingsFile::finish()
{
    m_store.sync();
    if (m_store.status() == QSettings::AccessError) {
        printError(QCoreApplication::translate("IdeHost", "cannot write the settings file %1")
                       .arg(shown(m_fileName)));
        return false;
    }
    if (m_store.status() != QSettings::FormatError)
        return true;

    const QString keptFile = m_fileName + QLatin1String(".malformed");
    QFile kept(keptFile);
    // An earlier copy is overwritten. flush() belongs to the test because a buffered write may
    // fail only then, for example on a full disk.
    const bool saved = kept.open(QIODevice::WriteOnly | QIODevice::Truncate)
                       && kept.write(m_original) == m_original.size() && kept.flush();
    const QString dropped = QCoreApplication::translate(
                                "IdeHost", "the settings file %1 had lines that are not valid "
                                           "settings; they are no longer in it")
                                .arg(shown(m_fileName));
    // The arg() with several arguments fills all places in one pass, so a "%2" inside a file name
    // is not taken for a place.
    printError(saved ? QCoreApplication::translate("IdeHost", "%1, the file as it was is kept in %2")
                           .arg(dropped, shown(keptFile))
                     : QCoreApplication::translate("IdeHost", "%1, and the copy %2 cannot be written: %3")
                           .arg(dropped, shown(keptFile), kept.errorString()));
    return saved;
}

} // namespace IdeHost
