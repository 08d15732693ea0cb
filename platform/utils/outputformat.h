// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

namespace Utils {

enum OutputFormat {
    NormalMessageFormat,
    ErrorMessageFormat,
    LogMessageFormat,
    DebugFormat,
    StdOutFormat,
    StdErrFormat,
    NumberOfFormats
};

} // namespace Utils
