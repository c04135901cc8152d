#pragma once

#include <QString>

#include <tiffio.h>

class QIODevice;

// One libtiff handle over a QIODevice (a file, a save file or a memory buffer). libtiff's errors
// and warnings are kept on the handle and never printed: the first error since the last
// clearError() is the reason a failing step reports. A read handle maps a file or buffer into
// memory where it can, so strips are decoded without copies.
class TiffHandle
{
public:
    // mode is libtiff's ("r", "w", ...); name is what messages call the file. maxSingleAlloc
    // bounds every single allocation libtiff makes for this handle.
    TiffHandle(QIODevice &device, const char *mode, const QString &name, qint64 maxSingleAlloc);
    ~TiffHandle();
    TiffHandle(const TiffHandle &) = delete;
    TiffHandle &operator=(const TiffHandle &) = delete;

    bool isOpen() const { return m_tiff != nullptr; }
    TIFF *tiff() const { return m_tiff; }
    const QString &name() const { return m_name; }
    qint64 maxAllocation() const { return m_maxAllocation; }

    // "<what>: <libtiff's reason>", or what alone when libtiff gave none.
    QString describe(const QString &what) const;
    // Throws VelquinError with describe(what).
    [[noreturn]] void fail(const QString &what) const;
    void clearError() { m_error.clear(); }
    bool hasError() const { return !m_error.isEmpty(); }

    // Flushes what was written and releases the handle; throws VelquinError when the flush
    // fails. The destructor releases without that check.
    void close();

private:
    static int onError(TIFF *, void *self, const char *module, const char *format, va_list ap);
    static int onWarning(TIFF *, void *self, const char *module, const char *format, va_list ap);

    QIODevice &m_device;
    QString m_name;
    qint64 m_maxAllocation;
    TIFF *m_tiff = nullptr;
    QString m_error;
};
