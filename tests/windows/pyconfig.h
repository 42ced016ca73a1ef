/* Stand-in for the pyconfig.h of CPython 3.12 on 64-bit Windows, for the
   syntax-only compile of the modules with mingw-w64 (.ci/windows_syntax.sh).
   It sets what the public headers read from the platform: a Windows build,
   64-bit pointers and the sizes of the LLP64 data model (long is 32 bits), and
   the interpreter as a DLL whose functions the module imports.  It is only
   ever used for checking that the sources compile; nothing is linked. */
#ifndef TESSALY_WINDOWS_PYCONFIG_H
#define TESSALY_WINDOWS_PYCONFIG_H

#define MS_WIN32
#define MS_WIN64
#define MS_WINDOWS
#define NT_THREADS
#define WITH_THREAD

/* Python runs as python312.dll; extension modules import its functions. */
#define Py_ENABLE_SHARED 1
#define HAVE_DECLSPEC_DLL

#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
#define SIZEOF_FLOAT 4
#define SIZEOF_DOUBLE 8
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_TIME_T 8
#define SIZEOF_WCHAR_T 2
#define SIZEOF__BOOL 1
#define SIZEOF_PID_T SIZEOF_INT

typedef long long Py_ssize_t;
#define HAVE_PY_SSIZE_T 1
#define PY_SSIZE_T_MAX LLONG_MAX

#define LONG_BIT 32
#define WORD_BIT 32

#endif
