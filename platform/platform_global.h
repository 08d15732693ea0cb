// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QtGlobal>

#if defined(IDEPLATFORM_LIBRARY)
#define IDEPLATFORM_EXPORT Q_DECL_EXPORT
#else
#define IDEPLATFORM_EXPORT Q_DECL_IMPORT
#endif
