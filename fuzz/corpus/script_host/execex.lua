function execEx() return false, "caf\u{e9}" end
function check(a) return a, 1/3 end
