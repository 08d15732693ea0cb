// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "icon.h"

#include <QApplication>

namespace Utils {

Icon::Icon() = default;

Icon::Icon(const QString &imageFileName)
    : m_imageFileName(imageFileName)
{
}

Icon::Icon(QStyle::StandardPixmap standardIcon)
    : m_standardIcon(standardIcon)
{
}

QIcon Icon::icon() const
{
    // Pixmaps and the style need the application; before it exists an icon is simply empty.
    if (m_icon.isNull() && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (m_standardIcon >= 0)
            m_icon = QApplication::style()->standardIcon(QStyle::StandardPixmap(m_standardIcon));
        else if (!m_imageFileName.isEmpty())
            m_icon = QIcon(m_imageFileName);
    }
    return m_icon;
}

QPixmap Icon::pixmap(QIcon::Mode iconMode) const
{
    return icon().pixmap(QSize(16, 16), iconMode);
}

bool Icon::isNull() const
{
    return m_imageFileName.isEmpty() && m_standardIcon < 0;
}

namespace Icons {
const Icon INFO_TOOLBAR(QStyle::SP_MessageBoxInformation);
const Icon OK(QStyle::SP_DialogYesButton);
const Icon BROKEN(QStyle::SP_MediaStop);
const Icon CRITICAL_TOOLBAR(QStyle::SP_MessageBoxCritical);
const Icon SETTINGS_TOOLBAR(QStyle::SP_FileDialogDetailedView);
const Icon RUN_SMALL_TOOLBAR(QStyle::SP_MediaPlay);
} // namespace Icons

} // namespace Utils
