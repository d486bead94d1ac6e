// The dated batch of 2010_01_12: float columns on fqzj, zjbase and zlk, five identity columns
// remade, and room.roomcode widened to varchar(50). Only schema operations; no failure leaves
// the batch.
#include "app/unt_dremo.h"

namespace pdremo {

void Tfrm_dremo::Upgrade20100112() {
  EnsureFloatColumn("fqzj", "T_KSHS");
  EnsureFloatColumn("zjbase", "T_KSHS");
  // Float here, unlike the varchar columns of the same names on apparatus.
  for (const char* column : {"bank", "khm", "cjxx"}) EnsureFloatColumn("zlk", column);
  MakeIdentityColumn("zlk", "bh");
  application_.ProcessMessages();
  for (const char* table : {"earth", "clothing", "relic"}) MakeIdentityColumn(table, "id");
  MakeIdentityColumn("ACCESSORY", "accessoryno");
  AlterColumnType("room", "roomcode", "50");
}

}  // namespace pdremo
