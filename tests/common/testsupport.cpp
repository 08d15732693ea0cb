// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// Keeps the support library non-empty before any fixture is added.
namespace TestSupport {
int version() { return 1; }
} // namespace TestSupport
