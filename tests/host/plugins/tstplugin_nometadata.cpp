// Copyright (C) 2026 The Tavorin authors. All rights reserved.
// A shared library without any plug-in metadata.
extern "C" __attribute__((visibility("default"))) int tstplugin_nometadata_answer()
{
    return 42;
}
