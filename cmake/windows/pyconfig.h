/* pyconfig.h of python.org's CPython 3.12 for 64-bit Windows, the interpreter
   built with MSVC that the host runs (it reports itself as
   "3.12.9 ... [MSC v.1942 64 bit (AMD64)]"), for building modules for it with
   mingw-w64.  Python.h includes "pyconfig.h" from its own folder first:
   .ci/windows_wheel.sh and .ci/windows_syntax.sh put this file there, in a
   copy of the build machine's CPython 3.12 headers, whose other files do not
   depend on the platform.

   It defines what the public headers read, and nothing the interpreter's own
   sources alone read.  Where each value comes from is said beside it:
   - "interpreter": what that interpreter reports about itself at run time
     (sys, sysconfig, ctypes.sizeof); tests/windows/test_pyconfig.py checks
     these against the running Windows interpreter;
   - "MSVC": the data model and C runtime of the compiler that built it
     (64-bit Windows is LLP64: long stays 32 bits while pointers are 64);
   - "distribution": the files of the embeddable distribution (python312.dll,
     no debug build, no static library). */
#ifndef TESSALY_WINDOWS_PYCONFIG_H
#define TESSALY_WINDOWS_PYCONFIG_H

/* --- platform ------------------------------------------------------------ */

/* interpreter: sys.platform is "win32" and sys.version says "64 bit (AMD64)";
   the headers select their Windows branches by these three. */
#define MS_WIN32
#define MS_WIN64
#define MS_WINDOWS
/* interpreter: sys.thread_info.name is "nt", Windows threads, not pthreads
   (so the thread-specific-storage key is a DWORD, as Py_tss_t lays it out). */
#define NT_THREADS
#define WITH_THREAD
/* interpreter: sys.byteorder "little" and sys.float_repr_style "short", which
   needs IEEE 754 doubles of a known byte order. */
#define DOUBLE_IS_LITTLE_ENDIAN_IEEE754 1
/* MSVC: x64 code computes doubles in SSE2 registers, never on the x87 stack. */
#undef HAVE_GCC_ASM_FOR_X87

/* --- linking: python312.dll ---------------------------------------------- */

/* distribution: the interpreter is python312.dll; a module imports the API's
   functions and data from it (__declspec(dllimport)). */
#define Py_ENABLE_SHARED 1
#define HAVE_DECLSPEC_DLL
/* distribution: a release build (sysconfig's abiflags is ""): no Py_DEBUG,
   Py_REF_DEBUG or Py_TRACE_REFS, which would change the object layout.
   The free-threaded build only begins with 3.13. */
#undef Py_DEBUG
#undef Py_REF_DEBUG
#undef Py_TRACE_REFS
/* MSVC's own pyconfig.h also names python312.lib for MSVC's linker
   (#pragma comment(lib, ...)); mingw-w64 links against python312.dll itself,
   and an MSVC build of the project uses the interpreter's own headers. */

/* --- sizes of the C types ------------------------------------------------ */

/* interpreter: ctypes.sizeof of c_short, c_int, c_long, c_longlong, c_float,
   c_double, c_void_p, c_size_t, c_wchar and c_bool. */
#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
#define SIZEOF_FLOAT 4
#define SIZEOF_DOUBLE 8
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_UINTPTR_T 8
#define SIZEOF_WCHAR_T 2
#define SIZEOF__BOOL 1
/* MSVC: time_t is 64 bits unless _USE_32BIT_TIME_T, which x64 forbids;
   interpreter: time.gmtime(2**33) works. */
#define SIZEOF_TIME_T 8
/* MSVC: the C runtime's process ids are int (_getpid); the interpreter parses
   them with "i" (os.getpid fits a C int). */
#define SIZEOF_PID_T SIZEOF_INT
/* MSVC: max_align_t is double, 8 bytes. */
#define ALIGNOF_MAX_ALIGN_T 8
#define HAVE_LONG_LONG 1
#define PY_LONG_LONG long long

/* interpreter: sys.maxsize is 2**63 - 1.  MSVC has no ssize_t, so the
   interpreter declares Py_ssize_t itself, as a 64-bit integer. */
typedef long long Py_ssize_t;
#define HAVE_PY_SSIZE_T 1
#define PY_SSIZE_T_MAX LLONG_MAX
#define PY_SSIZE_T_MIN LLONG_MIN

/* MSVC: the bit widths of long and int (LLP64). */
#define LONG_BIT 32
#define WORD_BIT 32

/* --- headers and features the public headers test for -------------------- */

/* MSVC: its C runtime has these headers. */
#define HAVE_SYS_STAT_H 1
#define HAVE_WCHAR_H 1
#define HAVE_STDDEF_H 1
/* MSVC: files past 2 GiB through the 64-bit _stat and _lseeki64 calls. */
#define HAVE_LARGEFILE_SUPPORT 1
/* interpreter: docstrings are present (len(str.__doc__) > 0) and pymalloc is
   the allocator (sys._debugmallocstats reports its arenas). */
#define WITH_DOC_STRINGS 1
#define WITH_PYMALLOC 1
/* Windows has none of these POSIX facilities; the headers' POSIX branches
   (pthread.h, fork, clock_gettime, sys/time.h, sys/select.h, langinfo.h,
   ssize_t) stay off, as in the interpreter's own build. */
#undef HAVE_PTHREAD_H
#undef HAVE_FORK
#undef HAVE_CLOCK_GETTIME
#undef HAVE_SYS_TIME_H
#undef HAVE_SYS_SELECT_H
#undef HAVE_LANGINFO_H
#undef HAVE_SSIZE_T

#endif
