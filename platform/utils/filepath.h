// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"

#include <QString>

namespace Utils {

// Carries one path as plain text between widgets, settings and file checks. Equality compares that
// text exactly and asks no file system, so "a/../b" and "b" differ unless both came through
// fromUserInput, which cleans them.
class IDEPLATFORM_EXPORT FilePath
{
public:
    FilePath() = default;
    static FilePath fromString(const QString &path);
    static FilePath fromUserInput(const QString &path); // trims and cleans

    QString toString() const { return m_path; }
    QString toUserOutput() const;
    bool isEmpty() const { return m_path.isEmpty(); }
    bool exists() const;
    bool isFile() const;
    bool isDir() const;

    bool operator==(const FilePath &other) const { return m_path == other.m_path; }
    bool operator!=(const FilePath &other) const { return m_path != other.m_path; }

private:
    QString m_path;
};

} // namespace Utils
