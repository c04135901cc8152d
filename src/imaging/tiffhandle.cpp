/*
 * Adapts a QIODevice to libtiff's client I/O so a TiffHandle can open a TIFF on any device. The
 * procedures get the device as libtiff's client data and pass reads, writes, seeks and sizes on to
 * it. The constructor registers onError and onWarning with the handle as their context. libtiff's
 * first error therefore lands in m_error, where describe() and fail() add it to the messages that
 * callers throw.
 */
#include "tiffhandle.h"

#include "common/velquinerror.h"

#include <QBuffer>
#include <QFile>

#include <cstdio>

namespace {

QIODevice *deviceOf(thandle_t handle)
{
    return static_cast<QIODevice *>(handle);
}

tmsize_t readProc(thandle_t handle, void *buffer, tmsize_t size)
{
    return deviceOf(handle)->read(static_cast<char *>(buffer), size);
}

tmsize_t writeProc(thandle_t handle, void *buffer, tmsize_t size)
{
    return deviceOf(handle)->write(static_cast<const char *>(buffer), size);
}

// Turns libtiff's whence into an absolute position. A negative target or a seek the device refuses
// returns toff_t(-1) to report failure.
toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    QIODevice *device = deviceOf(handle);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = device->pos();
    else if (whence == SEEK_END)
        base = device->size();
    const qint64 target = base + static_cast<qint64>(offset);
    if (target < 0 || !device->seek(target))
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(target);
}

int closeProc(thandle_t)
{
    return 0; // the device belongs to the caller
}

toff_t sizeProc(thandle_t handle)
{
    return static_cast<toff_t>(deviceOf(handle)->size());
}

// Returning 1 gives libtiff the whole contents in memory. Returning 0 makes it read through
// readProc, which happens for empty buffers, empty or writable files and other devices.
int mapProc(thandle_t handle, void **base, toff_t *size)
{
    QIODevice *device = deviceOf(handle);
    if (auto *buffer = qobject_cast<QBuffer *>(device)) {
        *base = const_cast<char *>(buffer->data().constData());
        *size = static_cast<toff_t>(buffer->data().size());
        return buffer->data().isEmpty() ? 0 : 1;
    }
    if (auto *file = qobject_cast<QFile *>(device); file && !file->isWritable()) {
        const qint64 length = file->size();
        uchar *mapped = length > 0 ? file->map(0, length) : nullptr;
        if (!mapped)
            return 0;
        *base = mapped;
        *size = static_cast<toff_t>(length);
        return 1;
    }
    return 0;
}

void unmapProc(thandle_t handle, void *base, toff_t)
{
    if (auto *file = qobject_cast<QFile *>(deviceOf(handle)))
        file->unmap(static_cast<uchar *>(base));
}

// vsnprintf truncates at 511 characters. simplified() turns line breaks and runs of spaces into
// single spaces, so the reason fits a one-line message.
QString formatMessage(const char *module, const char *format, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, ap);
    QString message = QString::fromLocal8Bit(text).simplified();
    if (module && *module)
        message = QString::fromLocal8Bit(module) + u": " + message;
    return message;
}

} // namespace

TiffHandle::TiffHandle(QIODevice &device, const char *mode, const QString &name,
                       qint64 maxSingleAlloc)
    : m_device(device), m_name(name), m_maxAllocation(maxSingleAlloc)
{
    // The handlers receive this as their context, so the handle must stay at its address; that is
    // why copying is deleted.
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(maxSingleAlloc));
    TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffHandle::onError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffHandle::onWarning, this);
    m_tiff = TIFFClientOpenExt(name.toLocal8Bit().constData(), mode, &m_device, readProc, writeProc,
                               seekProc, closeProc, sizeProc, mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
}

TiffHandle::~TiffHandle()
{
    if (m_tiff)
        TIFFClose(m_tiff);
}

int TiffHandle::onError(TIFF *, void *self, const char *module, const char *format, va_list ap)
{
    auto *handle = static_cast<TiffHandle *>(self);
    // Only the first error since clearError() is kept; later ones are dropped.
    if (handle->m_error.isEmpty())
        handle->m_error = formatMessage(module, format, ap);
    return 1; // handled: libtiff's global handler, which prints, is not called
}

int TiffHandle::onWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1; // warnings concern details the conversion does not depend on
}

QString TiffHandle::describe(const QString &what) const
{
    return m_error.isEmpty() ? what : what + u": " + m_error;
}

void TiffHandle::fail(const QString &what) const
{
    throw VelquinError(describe(what));
}

void TiffHandle::close()
{
    if (!m_tiff)
        return;
    // The handle is released before any throw, so the destructor never closes it a second time.
    const bool flushed = TIFFFlush(m_tiff) != 0;
    TIFFClose(m_tiff);
    m_tiff = nullptr;
    if (!flushed || hasError())
        fail(u"Cannot write " + m_name);
}
