// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "../platform_global.h"

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStyle>

namespace Utils {

// An icon that is described at static-initialisation time and made when first asked for
// (then kept), so that constants can exist before the application object does.
class IDEPLATFORM_EXPORT Icon
{
public:
    Icon();
    explicit Icon(const QString &imageFileName);
    explicit Icon(QStyle::StandardPixmap standardIcon);

    QIcon icon() const;
    QPixmap pixmap(QIcon::Mode iconMode = QIcon::Normal) const;
    bool isNull() const;

private:
    QString m_imageFileName;
    int m_standardIcon = -1;
    mutable QIcon m_icon;
};

namespace Icons {
IDEPLATFORM_EXPORT extern const Icon INFO_TOOLBAR;
IDEPLATFORM_EXPORT extern const Icon OK;
IDEPLATFORM_EXPORT extern const Icon BROKEN;
IDEPLATFORM_EXPORT extern const Icon CRITICAL_TOOLBAR;
IDEPLATFORM_EXPORT extern const Icon SETTINGS_TOOLBAR;
IDEPLATFORM_EXPORT extern const Icon RUN_SMALL_TOOLBAR;
} // namespace Icons

} // namespace Utils
