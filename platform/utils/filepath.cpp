// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "filepath.h"

#include <QDir>
#include <QFileInfo>

namespace Utils {

// Turns stored or typed text into paths and asks the file system about them, where an empty path
// answers false without a lookup.
FilePath FilePath::fromString(const QString &path)
{
    FilePath result;
    result.m_path = path;
    return result;
}

FilePath FilePath::fromUserInput(const QString &path)
{
    // A lone "~" or a leading "~/" becomes the home directory: with home /home/me, " ~/src/../a "
    // ends as "/home/me/a". A form such as "~bob" is left as typed.
    QString clean = QDir::fromNativeSeparators(path.trimmed());
    if (clean == QLatin1String("~") || clean.startsWith(QLatin1String("~/")))
        clean = QDir::homePath() + clean.mid(1);
    return fromString(clean.isEmpty() ? clean : QDir::cleanPath(clean));
}

QString FilePath::toUserOutput() const
{
    return QDir::toNativeSeparators(m_path);
}

bool FilePath::exists() const
{
    return !m_path.isEmpty() && QFileInfo::exists(m_path);
}

bool FilePath::isFile() const
{
    return !m_path.isEmpty() && QFileInfo(m_path).isFile();
}

bool FilePath::isDir() const
{
    return !m_path.isEmpty() && QFileInfo(m_path).isDir();
}

} // namespace Utils
