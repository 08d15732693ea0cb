// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include "deviceid.h"

#include <QComboBox>
#include <QList>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QStandardItemModel;
QT_END_NAMESPACE

namespace Tavorin {
namespace Internal {

// A combo box whose rows are devices with a check box each; the closed box shows the
// short ids of the ticked devices.
class CheckList : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QList<Tavorin::Internal::DeviceId> checkedItems READ checkedItems WRITE setCheckedItems)

public:
    explicit CheckList(QWidget *parent = nullptr);
    ~CheckList() override;

    void addDevice(const DeviceId &deviceId);
    void addDevices(const QList<DeviceId> &deviceIds);

    QList<DeviceId> checkedItems() const;
    // Ticks the first row holding each device's full id, then reports once; never unticks.
    void setCheckedItems(const QList<DeviceId> &items);

signals:
    void checkedItemsChanged(QStringList items);

private slots:
    void updateText();
    void onItemChanged();

private:
    QString elidedText() const;
    void queueTextUpdate();

    QString m_text;
    QStandardItemModel *m_model = nullptr;
    bool m_ticking = false;
    bool m_textUpdateQueued = false;
};

} // namespace Internal
} // namespace Tavorin

// Lets the property be read and written through QVariant; DeviceId itself stays unregistered.
Q_DECLARE_METATYPE(QList<Tavorin::Internal::DeviceId>)
