// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "report.h"

#include "hostrun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace HostBench {

namespace {

std::string formatted(double value)
{
    char text[32];
    if (value == double(qint64(value)) && std::abs(value) < 1e15)
        std::snprintf(text, sizeof text, "%lld", (long long)value);
    else
        std::snprintf(text, sizeof text,
                      std::abs(value) >= 100 ? "%.1f" : std::abs(value) >= 1 ? "%.2f" : "%.3g", value);
    return text;
}

} // namespace

void Report::add(const char *scenario, const std::string &name, double value, const char *unit,
                 const std::string &note)
{
    const double load = loadAverage();
    m_figures.push_back({m_build, scenario, name, value, unit, load, note});
    std::printf("  %s  %-58s %12s %-4s  (load %.2f)%s%s\n", scenario, name.c_str(),
                formatted(value).c_str(), unit, load, note.empty() ? "" : "  ", note.c_str());
    std::fflush(stdout);
}

bool Report::fail(const char *scenario, const QString &why)
{
    ++m_failures;
    std::printf("  %s  FAILED: %s\n", scenario, qPrintable(why));
    std::fflush(stdout);
    return false;
}

void Report::printTable(const QStringList &builds) const
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Figure &figure : m_figures) {
        const auto row = std::make_pair(figure.scenario, figure.name);
        if (std::find(rows.cbegin(), rows.cend(), row) == rows.cend())
            rows.push_back(row);
    }
    std::printf("\n| scenario | figure |");
    for (int i = 0; i < builds.size(); ++i)
        std::printf(" %s (load) |", qPrintable(builds.at(i)));
    if (builds.size() == 2)
        std::printf(" ratio |");
    std::printf("\n|---|---|");
    for (int i = 0; i < builds.size() + (builds.size() == 2 ? 1 : 0); ++i)
        std::printf("---|");
    std::printf("\n");
    for (const auto &row : rows) {
        std::printf("| %s | %s |", row.first.c_str(), row.second.c_str());
        std::vector<double> values;
        for (const QString &build : builds) {
            const auto figure = std::find_if(m_figures.cbegin(), m_figures.cend(), [&](const Figure &f) {
                return f.build == build && f.scenario == row.first && f.name == row.second;
            });
            if (figure == m_figures.cend()) {
                std::printf(" - |");
                continue;
            }
            values.push_back(figure->value);
            std::printf(" %s %s (%.1f)%s%s |", formatted(figure->value).c_str(),
                        figure->unit.c_str(), figure->load, figure->note.empty() ? "" : " ",
                        figure->note.c_str());
        }
        if (builds.size() == 2) {
            if (values.size() == 2 && values[0] != 0)
                std::printf(" %.3g |", values[1] / values[0]);
            else
                std::printf(" - |");
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

} // namespace HostBench
