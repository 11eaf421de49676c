/*
 * Packs a source drag into a QMimeData under kSourceItemsMime and reads it back. Both sides use
 * QDataStream in the same order: the process id as qint64, then the kind, the whole flag and the
 * id count as qint32, then each id as qint32. Decoding accepts only data written by this same
 * process.
 */
#include "ui/source_drag.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace zm {

namespace {
// Bounds the count read from the stream before reserve, so a large count cannot force an unbounded
// allocation.
constexpr qint32 kMaxDragIds = 4096;
}

QMimeData* EncodeSourceDrag(const SourceDragPayload& payload) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << qint64(QCoreApplication::applicationPid()) << qint32(payload.kind)
      << qint32(payload.whole ? 1 : 0) << qint32(payload.ids.size());
  for (int id : payload.ids) out << qint32(id);
  auto* data = new QMimeData;
  data->setData(kSourceItemsMime, bytes);
  return data;
}

bool DecodeSourceDrag(const QMimeData* data, SourceDragPayload* out) {
  if (data == nullptr || !data->hasFormat(kSourceItemsMime)) return false;
  QDataStream in(data->data(kSourceItemsMime));
  qint64 pid = 0;
  qint32 kind = -1, whole = 0, count = 0;
  in >> pid >> kind >> whole >> count;
  if (in.status() != QDataStream::Ok || pid != QCoreApplication::applicationPid()) return false;
  if (kind < 0 || kind > 7 || count < 1 || count > kMaxDragIds) return false;
  SourceDragPayload p;
  p.kind = kind;
  p.whole = whole != 0;
  p.ids.reserve(static_cast<size_t>(count));
  for (qint32 i = 0; i < count; ++i) {
    qint32 id = 0;
    in >> id;
    if (in.status() != QDataStream::Ok) return false;
    p.ids.push_back(id);
  }
  // out is written only on success, so on failure the caller keeps its defaults.
  if (out) *out = std::move(p);
  return true;
}

}  // namespace zm
