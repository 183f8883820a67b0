# The archive body that arkivate writes with the built-in columns and the
# delete strings SWITCH and 00:00, for comparison in the benchmark.
BEGIN { RS = "\r\n"; ORS = "\r\n" }
function dropped(f) { return substr(f, 1, 6) == "SWITCH" || substr(f, 1, 5) == "00:00" }
{
  f1 = substr($0, 1, 11); f2 = substr($0, 23, 11); f3 = substr($0, 34, 6); f4 = substr($0, 56, 6)
  if (dropped(f1) || dropped(f2) || dropped(f3) || dropped(f4)) next
  print f1 f2 f3 "> " f4
}
