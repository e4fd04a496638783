module tavry.app/sniffvec

go 1.19
