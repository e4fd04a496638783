package main

import (
	"fmt"
	"reflect"
)

// filled returns a copy of the record r with every field set by a rule that the C++ tests follow
// too (src/gob/filled_test_util.cpp): a counter n, counting from 1, steps at each basic value in
// field order; a bool is true, a signed integer n*1000003 (negated for odd n), an unsigned one the
// top bits of n*0x9E3779B97F4A7C15 with the lowest bit set, a string "s<n>é", a byte string 130
// bytes long when n%3 == 0 and else 1+n%7 with byte k = n*31+k*7, a byte array byte k =
// n*13+k*11; a slice holds two elements, a map one entry, a pointer a filled value.
func filled(r interface{}) interface{} {
	v := reflect.New(reflect.TypeOf(r)).Elem()
	n := 0
	fill(v, &n)
	return v.Interface()
}

func fill(v reflect.Value, n *int) {
	t := v.Type()
	switch t.Kind() {
	case reflect.Bool:
		*n++
		v.SetBool(true)
	case reflect.Int, reflect.Int64:
		*n++
		x := int64(*n) * 1000003
		if *n%2 == 1 {
			x = -x
		}
		v.SetInt(x)
	case reflect.Uint8, reflect.Uint16, reflect.Uint32, reflect.Uint64:
		*n++
		v.SetUint(uint64(*n)*0x9E3779B97F4A7C15>>(64-t.Bits()) | 1)
	case reflect.String:
		*n++
		v.SetString(fmt.Sprintf("s%dé", *n))
	case reflect.Array:
		if t.Elem().Kind() != reflect.Uint8 {
			panic("no record holds an array of other than bytes")
		}
		*n++
		for k := 0; k < v.Len(); k++ {
			v.Index(k).SetUint(uint64(byte(*n*13 + k*11)))
		}
	case reflect.Slice:
		if t.Elem().Kind() == reflect.Uint8 {
			*n++
			size := 1 + *n%7
			if *n%3 == 0 {
				size = 130
			}
			b := make([]byte, size)
			for k := range b {
				b[k] = byte(*n*31 + k*7)
			}
			v.SetBytes(b)
			return
		}
		v.Set(reflect.MakeSlice(t, 2, 2))
		for k := 0; k < 2; k++ {
			fill(v.Index(k), n)
		}
	case reflect.Map:
		key := reflect.New(t.Key()).Elem()
		fill(key, n)
		elem := reflect.New(t.Elem()).Elem()
		fill(elem, n)
		v.Set(reflect.MakeMap(t))
		v.SetMapIndex(key, elem)
	case reflect.Struct:
		for k := 0; k < v.NumField(); k++ {
			fill(v.Field(k), n)
		}
	case reflect.Ptr:
		v.Set(reflect.New(t.Elem()))
		fill(v.Elem(), n)
	default:
		panic("no record holds a " + t.String())
	}
}
