  #  include   <window/Main.h>
