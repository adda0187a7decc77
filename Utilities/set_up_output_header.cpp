// The output table's header values and column metadata, ready for the writer.
#include "driver.h"

namespace rillex {

void driver::set_up_output_header() {
  a.written_by = "Rillex = rillex.exe";
  a.series_name = "WSC provisional flows";
  a.source_file = "ON_nnAAnnn_daily_hydrometric.csv";
  a.unit_conversion = 1.0f;
  a.utm_zone = 17;
  a.xcount_temp = a.nsta;
  a.no_data_value = tarnbeck::missing;
  // The time step comes from the configuration file, so read_configuration has to run before this.
  a.delta_t = a.delta_t_cfg;
  a.xy1_flag = false;

  for (int i = 1; i <= a.nsta; ++i) {
    a.column_units(i) = "cms";
    a.column_type(i) = "float";
    a.gname(i) = a.idsta(i);
  }
  for (int i = 1; i <= a.nsta; ++i) {
    // These are the same arrays that read_rating_curves fills, so any use of the curves must come
    // before this call.
    a.coeff1(i) = a.coeff2(i) = a.coeff3(i) = a.coeff4(i) = a.coeff5(i) = 0.0f;
  }

  io.units.open(general_unit, "temp.txt", rt::open_mode::append);
}

}  // namespace rillex
