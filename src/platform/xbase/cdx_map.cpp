/*
 * Maps the CDX file, and counts it writable only when a writable mapping was made.
 */
#include "platform/xbase/cdx_map.h"

namespace xbase::detail {

bool CdxMap::Open(int fd, const std::string& path, bool writable, std::size_t size) {
  map_ = disk::Mapping::Map(fd, path, size, writable);
  writable_ = writable && map_.IsMapped();
  return map_.IsMapped();
}

}  // namespace xbase::detail
