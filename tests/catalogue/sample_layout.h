// The card layout of examples/tovik.cfg, which the sample card file was written with.
#pragma once

#include "catalogue/card_record.h"

namespace tovik::catalogue {

// Label and directory on card line 3, forum ID and library on 4, a four-line text sample.
inline CardLayout SampleLayout() {
  CardLayout layout;
  layout.diskNumber = -1;
  layout.diskLine = 3;
  layout.dirLine = 3;
  layout.idLine = 4;
  layout.libLine = 4;
  layout.textCheck = 4;
  return layout;
}

}  // namespace tovik::catalogue
