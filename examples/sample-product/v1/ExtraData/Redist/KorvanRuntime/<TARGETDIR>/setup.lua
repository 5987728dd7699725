function setup(folder)
  if HalIn.copyFile(folder .. "\\KorvanRuntime.dll", "\\Windows\\KorvanRuntime.dll", false) then
    return "0"
  end
  return "2"
end
