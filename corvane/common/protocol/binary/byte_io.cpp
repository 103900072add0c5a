#include "corvane/common/protocol/binary/byte_io.h"

#include "corvane/common/protocol/binary/layout.h"

namespace corvane::protocol::binary {

const zel::Error& ErrEOF() {
  static const zel::Error err("EOF");
  return err;
}

const zel::Error& ErrUnexpectedEOF() {
  static const zel::Error err("unexpected EOF");
  return err;
}

const zel::Error& ErrNotFixed() {
  static const zel::Error err("value has no fixed-size binary layout");
  return err;
}

const zel::Error& ByteReader::error() const noexcept {
  static const zel::Error none;
  return err_ ? *err_ : none;
}

}  // namespace corvane::protocol::binary
