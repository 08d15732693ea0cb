// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace HostBench {

// The figures of every build, printed as they come (with the machine's 1-minute load average
// beside each) and at the end as one table, builds side by side.
class Report
{
public:
    void setBuild(const QString &build) { m_build = build; }
    void add(const char *scenario, const std::string &name, double value, const char *unit,
             const std::string &note = {});
    // Prints why a scenario could not go on; always false, for "return report.fail(...)".
    bool fail(const char *scenario, const QString &why);
    void printTable(const QStringList &builds) const;
    bool anyFailure() const { return m_failures > 0; }

private:
    struct Figure
    {
        QString build;
        std::string scenario;
        std::string name;
        double value;
        std::string unit;
        double load;
        std::string note;
    };

    QString m_build;
    std::vector<Figure> m_figures;
    int m_failures = 0;
};

} // namespace HostBench
